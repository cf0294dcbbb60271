"""The program as a user meets it: the built tarnel on a real X server, worked with the keyboard
and the mouse, and the database file read back afterwards."""

import json
import os
import stat

from tarnel_e2e import (E2ETestCase, LOGIN_TITLE, MAIN_TITLE, NOT_FOUND, PERSON, TODO, ABOUT, sql, sql_value,
                        wait_until)

PERSONS = [
    {"FirstName": "Ana", "LastName": "Petrovic", "Address": "Njegoseva 12", "City": "Beograd", "State": "SR",
     "ZipCode": "11000", "Phone": "011/111-2222", "Company": "Alfa"},
    {"FirstName": "Petar", "LastName": "Anic", "Address": "Zmaj Jovina 3", "City": "Novi Sad", "State": "VO",
     "ZipCode": "21000", "Phone": "021/333-4444", "Company": "Beta"},
    {"FirstName": "Zoran", "LastName": "Jovic", "City": "Nis", "Phone": "018/555-6666"},
]


def person(database, first, last):
    rows = sql(database, "SELECT * FROM Person WHERE FirstName = '%s' AND LastName = '%s'" % (first, last))
    return rows[0] if len(rows) == 1 else rows


class LoginTests(E2ETestCase):
    def test_login_after_one_wrong_try(self):
        folder = self.new_program()
        program = self.session.start(folder)
        login = program.login_window()
        # The password box shows stars and the name is looked up in upper case.
        login.click("txtLogin(1)")
        self.x.type("ana")
        self.x.key("Tab")
        self.x.type("pogresna")
        self.x.key("Return")
        box = program.message_box()
        self.assertEqual(box.text(), NOT_FOUND)
        box.ok()
        # The dialog comes back with empty boxes: typing the right pair from scratch logs in.
        main = program.log_in("Ana", "tajna1")
        self.assertEqual(main.title(), MAIN_TITLE)
        self.assertNoMessageBox(program)
        self.assertEqual(program.find(LOGIN_TITLE), None)
        self.exit_by_menu(program, main)

    def test_izlaz_ends_the_program(self):
        folder = self.new_program()
        before = os.stat(folder.database)
        program = self.session.start(folder)
        login = program.login_window()
        login.click("cmdLogin(1)")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.x.search(pid=program.pid), [])
        self.assertEqual(self.x.search(name="."), [], "a window was left on the screen")
        self.assertFalse(os.path.exists(os.path.join(folder.path, "ERROR.LOG")))
        self.assertEqual(os.stat(folder.database).st_size, before.st_size)


class MainWindowTests(E2ETestCase):
    # The main window lists the persons as the person list orders them: by last, then first name.
    ANIC, JOVIC, PETROVIC = 1, 2, 3

    def setUp(self):
        super().setUp()
        self.folder = self.new_program(persons_csv=("ana", PERSONS))
        self.database = self.folder.database

    def test_panel_edit_is_stored_on_choosing_another_person(self):
        program = self.session.start(self.folder)
        main = program.log_in()
        main.choose("cboPerson", self.PETROVIC)
        self.assertEqual(main.read("txtPerson(10)"), "011/111-2222")
        main.fill("txtPerson(10)", "011/999-0000")
        main.fill("txtPerson(4)", "  kragujevac ")
        main.choose("cboPerson", self.ANIC)
        # The panel shows the person chosen now; the edits went to the one shown before.
        self.assertEqual(main.read("txtPerson(10)"), "021/333-4444")
        petrovic = person(self.database, "Ana", "Petrovic")
        self.assertEqual(petrovic["Phone"], "011/999-0000")
        self.assertEqual(petrovic["City"], "Kragujevac")
        self.assertEqual(petrovic["Address"], "Njegoseva 12")
        self.assertEqual(person(self.database, "Petar", "Anic")["Phone"], "021/333-4444")
        self.assertEqual(sql_value(self.database, "SELECT count(*) FROM Person"), 3)
        self.assertNoMessageBox(program)
        self.exit_by_menu(program, main)

    def test_contact_entry_survives_restart_first_in_log(self):
        program = self.session.start(self.folder)
        main = program.log_in()
        main.choose("cboPerson", self.ANIC)
        anic = person(self.database, "Petar", "Anic")["PersonID"]
        main.click_toolbar("NEW")  # a new entry, the cursor in its notes box
        self.x.type("Dogovor o isporuci do petka")
        main.fill("txtContact(1)", "2030-01-15")
        main.click("txtContact(2)")
        self.x.key("shift+Tab")  # back to the contact type box
        self.x.type("S")  # Sastanak
        main.click_toolbar("SAVE")
        rows = wait_until(lambda: sql(self.database, "SELECT * FROM contactEntries"), "the entry in the file")
        self.assertEqual(len(rows), 1)
        entry = rows[0]
        self.assertEqual(entry["contactDescription"], "Dogovor o isporuci do petka")
        self.assertEqual(entry["contactDate"], "2030-01-15")
        self.assertEqual(entry["contactType"], 2)
        self.assertEqual(entry["PersonID"], anic)
        self.assertEqual(entry["SalesPersonID"], 1)
        self.assertNoMessageBox(program)
        self.exit_by_menu(program, main)

        # Older entries of another person, stored meanwhile, come after it in the log.
        self.folder_sql("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                        "contactDescription) VALUES (1, %d, '2029-12-31', 1, 'Stariji poziv')" % anic)
        program = self.session.start(self.folder)
        main = program.log_in()
        self.assertEqual(main.read("txtContact(1)"), "15 Jan 2030")
        self.assertEqual(main.read("txtContact(2)"), "Dogovor o isporuci do petka")
        first = sql(self.database, "SELECT contactDescription FROM contactEntries WHERE SalesPersonID = 1 "
                                   "ORDER BY contactDate DESC LIMIT 1")[0]
        self.assertEqual(first["contactDescription"], "Dogovor o isporuci do petka")
        self.exit_by_menu(program, main)
        self.assertEqual(sql_value(self.database, "SELECT count(*) FROM contactEntries"), 2)

    def test_file_exit_and_close_box_end_with_status_0(self):
        program = self.session.start(self.folder)
        main = program.log_in()
        main.close()  # the close box
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.x.search(name="."), [])
        program = self.session.start(self.folder)
        main = program.log_in()
        main.menu("v", "t")  # View, To Do List: still open when the program ends
        program.wait_window("To Do List")
        self.exit_by_menu(program, main)
        self.assertEqual(self.x.search(name="."), [])

    def folder_sql(self, statement):
        from tarnel_e2e import run
        run(["sqlite3", self.database, statement])
