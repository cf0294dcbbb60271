"""The program as a user meets it: the built tarnel on a real X server, worked with the keyboard
and the mouse, and the database file read back afterwards."""

import json
import os
import stat

from tarnel_e2e import (E2ETestCase, LOGIN_TITLE, MAIN_TITLE, NOT_FOUND, PERSON, TODO, ABOUT, execute, sql, sql_value,
                        wait_until, walk)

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
        self.x.type(folder.user("ana"))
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
        execute(self.database, statement)


class AddressBookTests(E2ETestCase):
    def test_add_edit_delete_person(self):
        folder = self.new_program(persons_csv=("ana", PERSONS))
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        main.menu("v", "a")  # View, Address Book
        book = program.wait_window("Address Book", layout=PERSON)

        # Add: type into the empty new person and press Snimi.
        book.click("txtPerson(0)")
        self.x.type("marija")
        self.x.key("Tab")
        self.x.type("Nikolic")
        book.click("txtPerson(7)")
        self.x.type("Gama")
        book.click("txtPerson(13)")
        self.x.type("Zeli katalog za 2027.")
        self.x.key("alt+s")
        added = wait_until(lambda: sql(database, "SELECT * FROM Person WHERE LastName = 'Nikolic'"), "the new person")
        self.assertEqual(len(added), 1)
        self.assertEqual(added[0]["FirstName"], "Marija")  # stored in proper case
        self.assertEqual(added[0]["Company"], "Gama")
        self.assertEqual(added[0]["Notes"], "Zeli katalog za 2027.")
        self.assertEqual(added[0]["SalesPersonID"], 1)
        key = added[0]["PersonID"]
        self.assertEqual(book.texts()[0:2], ["", ""], "the boxes are not emptied after adding")

        # Edit: the selector lists the persons by first name: Ana, Marija, Petar, Zoran.
        book.choose("cboPerson", 1)
        self.assertEqual(book.texts()[0:2], ["Marija", "Nikolic"])
        book.fill("txtPerson(8)", "Direktorka")
        self.x.key("alt+n")  # Novi writes the edit back, then shows an empty new person
        wait_until(lambda: sql_value(database, "SELECT Title FROM Person WHERE PersonID = %d" % key) == "Direktorka",
                   "the edited title in the file")
        self.assertEqual(sql_value(database, "SELECT Notes FROM Person WHERE PersonID = %d" % key),
                         "Zeli katalog za 2027.")

        # Delete: choose the person again and press Obrisi.
        book.choose("cboPerson", 1)
        self.assertEqual(book.texts()[0], "Marija")
        self.x.key("alt+o")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM Person WHERE PersonID = %d" % key) == 0,
                   "the person deleted from the file")
        self.assertEqual(sorted(r["LastName"] for r in sql(database, "SELECT LastName FROM Person")),
                         ["Anic", "Jovic", "Petrovic"])
        self.assertNoMessageBox(program)

        book.close()  # the close box; the main window takes over again
        book.wait_gone()
        self.exit_by_menu(program, main)
        self.assertEqual(sql_value(database, "SELECT count(*) FROM Person"), 3)


class ToDoTests(E2ETestCase):
    def test_tasks_survive_restart(self):
        folder = self.new_program()
        program = self.session.start(folder)
        main = program.log_in()
        main.menu("v", "t")  # View, To Do List
        todo = program.wait_window("To Do List", layout=TODO)
        for name, text in (("txtPriority(0)", "2"), ("txtTask(0)", "Nazvati Marka"), ("txtPriority(1)", "1"),
                           ("txtTask(1)", "Poslati ponudu"), ("txtPriority(3)", "9"), ("txtPriority(4)", "3.5"),
                           ("txtTask(4)", "Pripremiti sastanak")):
            todo.click(name)
            self.x.type(text)
        todo.click("cmdOK")
        todo.wait_gone()
        with open(self.session.todo_file(), encoding="utf-8") as f:
            stored = json.load(f)["tasks"]
        # The row with a priority but no task is skipped; 3.5 is rounded to the even 4.
        self.assertEqual([(t["priority"], t["task"]) for t in stored],
                         [(2, "Nazvati Marka"), (1, "Poslati ponudu"), (4, "Pripremiti sastanak")])
        self.exit_by_menu(program, main)

        program = self.session.start(folder)
        main = program.log_in()
        main.menu("v", "t")
        todo = program.wait_window("To Do List", layout=TODO)
        self.assertEqual(todo.texts(), ["2", "Nazvati Marka", "1", "Poslati ponudu", "4", "Pripremiti sastanak",
                                        "", "", "", ""])
        # Closing without OK keeps the stored tasks as they were.
        todo.fill("txtTask(0)", "Ne cuva se")
        todo.close()
        todo.wait_gone()
        self.exit_by_menu(program, main)
        with open(self.session.todo_file(), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["tasks"], stored)


SYSINFO_MISSING = "Microsoft System Info is not available on this computer."


class AboutTests(E2ETestCase):
    def open_about(self):
        folder = self.new_program()
        program = self.session.start(folder)
        main = program.log_in()
        main.menu("h", "a")  # Help, About ...
        about = program.wait_window("About Tarnel", layout=ABOUT)
        return program, main, about

    def test_esc_without_profile_setting(self):
        program, main, about = self.open_about()
        about.key("Escape")
        box = program.message_box()
        self.assertEqual(box.text(), SYSINFO_MISSING)
        box.ok()
        self.assertTrue(about.visible(), "Esc closed the About window")
        # The focus is still on OK: Enter closes the window.
        about.key("Return")
        about.wait_gone()
        self.assertTrue(main.visible())
        self.exit_by_menu(program, main)

    def test_esc_with_profile_setting(self):
        marker = os.path.join(self.session.root, "sysinfo-started")
        tool = os.path.join(self.session.root, "sysinfo tool")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\necho \"$#\" > '%s'\n" % marker)
        os.chmod(tool, os.stat(tool).st_mode | stat.S_IXUSR)
        os.makedirs(os.path.dirname(self.session.profile_ini()))
        with open(self.session.profile_ini(), "w") as f:
            f.write("[Microsoft System Info]\nMSINFO=%s\n" % tool)
        program, main, about = self.open_about()
        about.key("Escape")
        wait_until(lambda: os.path.exists(marker) and open(marker).read().strip(), "the system information tool")
        with open(marker) as f:
            self.assertEqual(f.read().strip(), "0")  # started by its path alone, no arguments
        self.assertNoMessageBox(program)
        self.assertTrue(about.visible(), "Esc closed the About window")
        self.exit_by_menu(program, main)


class AccessibilityTests(E2ETestCase):
    """What a screen reader announces: every box by its label, every picture button by a name."""

    CONTROL_ROLES = ("text", "password text", "combo box", "table", "push button", "check box")

    def controls(self, program, title):
        """(role, name) of the controls showing in the window titled title, in the window's order."""
        def read():
            app = program.accessible()
            for node in app["children"] if app else []:
                if node["name"] == title and "showing" in node["states"]:
                    return [(n["role"], n["name"]) for n in walk(node)
                            if n["role"] in self.CONTROL_ROLES and "showing" in n["states"]]
            return None
        return wait_until(read, "the controls of window %r" % title)

    def assertNamed(self, controls, expected_boxes):
        unnamed = [role for role, name in controls if not name]
        self.assertEqual(unnamed, [], "controls without a name: %r" % controls)
        boxes = [(role, name) for role, name in controls if role not in ("push button", "check box")]
        self.assertEqual(boxes, expected_boxes)

    def test_boxes_and_picture_buttons_are_named(self):
        folder = self.new_program()
        program = self.session.start(folder)
        program.login_window()
        self.assertNamed(self.controls(program, LOGIN_TITLE),
                         [("text", "User Name"), ("text", "Password")])
        main = program.log_in()
        controls = self.controls(program, MAIN_TITLE)
        self.assertNamed(controls, [
            ("combo box", "Kontaktirana osoba"), ("text", "Datum"), ("text", "Ime"), ("text", "Prezime"),
            ("text", "Adresa"), ("text", "Grad"), ("text", "Drzava"), ("text", "Postanski broj"),
            ("text", "Telefon"), ("text", "FAX"), ("text", "EPosta"), ("combo box", "Tip kontakta"),
            ("text", "Napomene o kontaktu"), ("table", "Dnevnik kontakata")])
        self.assertEqual([name for role, name in controls if role == "push button"],
                         ["Save", "Print", "Cut", "Copy", "Paste", "New", "Delete"])
        main.menu("v", "a")  # View, Address Book
        book = program.wait_window("Address Book", layout=PERSON)
        self.assertNamed(self.controls(program, "Address Book"), [
            ("combo box", "Osoba"), ("text", "Ime"), ("text", "Prezime"), ("text", "Addresa"), ("text", "Grad"),
            ("text", "Drzava"), ("text", "Postanski broj"), ("text", "Preduzece"), ("text", "Titula"),
            ("text", "Odeljenje"), ("text", "Telefon"), ("text", "FAX"), ("text", "EPosta"), ("text", "Napomene")])
        book.close()
        book.wait_gone()
        main.menu("v", "t")  # View, To Do List
        program.wait_window("To Do List", layout=TODO)
        tasks = []
        for k in range(1, 6):
            tasks += [("text", "Prioritet %d" % k), ("text", "Zadatak %d" % k)]
        self.assertNamed(self.controls(program, "To Do List"), tasks)


# The cases that store data, once more on a database server that tarnel.ini names (the login is
# the server's: a wrong password is refused by it).
class LoginTestsOnServer(LoginTests):
    ENGINE = "server"


class MainWindowTestsOnServer(MainWindowTests):
    ENGINE = "server"


class AddressBookTestsOnServer(AddressBookTests):
    ENGINE = "server"
