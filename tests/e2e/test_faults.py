"""Faults met by the whole program: a killed process, two programs on one file, damaged, missing
and read-only database files, an ERROR.LOG that cannot be written and a full disk. Each must end
in a clear message, a program still usable or cleanly ended, and nothing lost."""

import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import time
import unittest

from tarnel_e2e import (SQLITE3, DEADLINE, E2ETestCase, LOGIN_TITLE, PERSON, TODO, execute, file_digest, integrity, run,
                        sql, sql_value, wait_until)
from test_user import PERSONS

ANIC, JOVIC, PETROVIC = 1, 2, 3  # places in the main window's person selector
CONTACT_FAILED = "Kontakt nije moguce snimiti. Uneti tekst je sacuvan u poljima."
PERSON_FAILED = "Podatke o osobi nije moguce snimiti. Uneti tekst je sacuvan u poljima."
START_FAILED = "Dnevnik kontakata nije moguce otvoriti. Program ce biti zatvoren."


def log_entries(path):
    """ERROR.LOG's entries as (date line, message, code, description); checks the layout: lines
    end in CR LF, each entry is three lines and an empty one."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    entries = []
    pattern = re.compile(r"([^\r\n]+)\r\n(.*?)\r\n  Greska: \[(-?\d+)\]: (.*?)\r\n\r\n", re.S)
    position = 0
    for match in pattern.finditer(text):
        if match.start() != position:
            raise AssertionError("ERROR.LOG has text outside an entry: %r" % text[position:match.start()])
        entries.append((match.group(1), match.group(2), int(match.group(3)), match.group(4)))
        position = match.end()
    if position != len(text):
        raise AssertionError("ERROR.LOG ends in a broken entry: %r" % text[position:])
    return entries


def new_entry(main, notes, date=None):
    """Starts a contact entry with the toolbar's New and types its notes (and date)."""
    main.click_toolbar("NEW")
    main.x.type(notes)
    if date is not None:
        main.fill("txtContact(1)", date)


class FaultTestCase(E2ETestCase):
    def program_with_persons(self, name="program"):
        return self.new_program(name, persons_csv=("ana", PERSONS))

    def assertLogged(self, folder_or_log, message, description_part):
        path = folder_or_log if folder_or_log.endswith("ERROR.LOG") else os.path.join(folder_or_log, "ERROR.LOG")
        entries = log_entries(path)
        self.assertTrue(any(m.startswith(message) and description_part in d for _, m, _, d in entries),
                        "no ERROR.LOG entry %r with %r in: %r" % (message, description_part, entries))
        return entries

    def mount_tmpfs(self, path, size_kib):
        """A small file system of its own at path, or a skip where the machine allows no mount."""
        os.makedirs(path, exist_ok=True)
        result = run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % size_kib, "tmpfs", path], check=False)
        if result.returncode != 0:
            self.skipTest("cannot mount a tmpfs here (%s); the case needs a file system of its own"
                          % (result.stderr.strip() or result.returncode))
        self.session.cleanups.append(lambda: run(["umount", "-l", path], check=False))


class KillTests(FaultTestCase):
    SAVES = 12
    KILL_AT = 8

    def test_sigkill_during_saves(self):
        folder = self.program_with_persons()
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        acknowledged = []
        phone = None
        for i in range(self.SAVES):
            new_entry(main, "Unos %02d" % i)
            main.fill("txtPerson(10)", "011/000-%03d" % i)
            main.click_toolbar("SAVE")
            if i == self.KILL_AT:
                program.kill()  # while this save may be under way
                break
            # Save writes the entry, then the person: the save is done when both are in the file.
            phone = "011/000-%03d" % i
            wait_until(lambda: sql(database, "SELECT (SELECT count(*) FROM contactEntries WHERE contactDescription "
                                             "= 'Unos %02d') AS entries, (SELECT Phone FROM Person WHERE LastName "
                                             "= 'Anic') AS phone" % i) == [{"entries": 1, "phone": phone}],
                       "save %d in the file" % i)
            acknowledged.append("Unos %02d" % i)

        self.assertEqual(integrity(database), "ok")
        stored = [r["contactDescription"] for r in sql(database, "SELECT contactDescription FROM contactEntries "
                                                                 "ORDER BY contactEntryID")]
        # Every acknowledged save is there once; the one under way at the kill is there whole or not.
        self.assertEqual(stored[:len(acknowledged)], acknowledged)
        self.assertIn(stored[len(acknowledged):], ([], ["Unos %02d" % self.KILL_AT]))
        self.assertIn(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"),
                      (phone, "011/000-%03d" % self.KILL_AT))
        self.assertEqual(sql_value(database, "SELECT count(*) FROM Person"), 3)

        # The file is fit for the next run: the program starts on it and shows the log.
        program = self.session.start(folder)
        main = program.log_in()
        self.assertNoMessageBox(program)
        self.assertIn(main.read("txtContact(2)"), stored)
        self.exit_by_menu(program, main)
        self.assertEqual(integrity(database), "ok")


class TwoProcessTests(FaultTestCase):
    ROUNDS = 6
    HOLD = 1.5  # seconds a third writer keeps the file locked: well within the 5 s busy timeout

    def two_programs(self, folder):
        first = self.session.start(folder)
        main_a = first.log_in()
        self.x.tool("xdotool", "windowmove", str(main_a.id), "0", "0")  # side by side
        second = self.session.start(folder)
        main_b = second.log_in()
        self.x.tool("xdotool", "windowmove", str(main_b.id), "700", "0")
        main_a.choose("cboPerson", ANIC)
        main_b.choose("cboPerson", JOVIC)
        return first, main_a, second, main_b

    def save_rounds(self, database, first, main_a, second, main_b, between=None):
        for i in range(self.ROUNDS):
            new_entry(main_a, "A %d" % i)
            main_a.fill("txtPerson(10)", "011/100-%03d" % i)
            new_entry(main_b, "B %d" % i)
            main_b.fill("txtPerson(10)", "018/200-%03d" % i)
            # Both saves leave at once; each program writes while the other may hold the file.
            main_a.click_toolbar("SAVE")
            main_b.click_toolbar("SAVE")
            if between:
                between(i)
            # Each save writes its entry, then its person.
            wait_until(lambda: sql(database, "SELECT (SELECT count(*) FROM contactEntries WHERE PersonID > 0) AS "
                                             "entries, (SELECT Phone FROM Person WHERE LastName = 'Anic') AS a, "
                                             "(SELECT Phone FROM Person WHERE LastName = 'Jovic') AS b")
                       == [{"entries": 2 * (i + 1), "a": "011/100-%03d" % i, "b": "018/200-%03d" % i}],
                       "both saves of round %d in the file" % i)
            self.assertNoMessageBox(first)
            self.assertNoMessageBox(second)
        notes = sorted(r["contactDescription"] for r in sql(database, "SELECT contactDescription FROM contactEntries "
                                                                      "WHERE PersonID > 0"))
        self.assertEqual(notes, sorted(["A %d" % i for i in range(self.ROUNDS)] + ["B %d" % i for i in range(self.ROUNDS)]))
        last = self.ROUNDS - 1
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "011/100-%03d" % last)
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Jovic'"), "018/200-%03d" % last)

    def test_two_programs_saving_at_once(self):
        folder = self.program_with_persons()
        first, main_a, second, main_b = self.two_programs(folder)
        self.save_rounds(folder.database, first, main_a, second, main_b)
        # Each program's log shows the other's entries once it queries again: choosing "<Sve>".
        main_a.choose("cboPerson", 0)
        self.assertNoMessageBox(first)
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)
        self.assertFalse(os.path.exists(os.path.join(folder.path, "ERROR.LOG")), "a failure was logged")
        self.assertEqual(integrity(folder.database), "ok")

    def test_programs_wait_for_a_third_writer(self):
        # In every other round a third writer holds the write lock for a while and changes the
        # file meanwhile: both programs must wait for it within the busy timeout, not give up.
        folder = self.program_with_persons()
        database = folder.database
        first, main_a, second, main_b = self.two_programs(folder)
        holder = sqlite3.connect(database, isolation_level=None, timeout=DEADLINE)
        self.session.cleanups.append(holder.close)

        def hold(i):
            if i % 2:
                return
            holder.execute("BEGIN IMMEDIATE")
            holder.execute("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                           "contactDescription) VALUES (1, -1, '2025-01-01', 6, 'C %d')" % i)
            time.sleep(self.HOLD)  # the lock is held on purpose; both programs wait meanwhile
            self.assertNoMessageBox(first)
            self.assertNoMessageBox(second)
            holder.execute("COMMIT")

        # The saves are sent while the lock is not yet taken; holding it right after catches them
        # waiting (or, for a fast save, the next one).
        self.save_rounds(database, first, main_a, second, main_b, between=hold)
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries WHERE PersonID = -1"),
                         len(range(0, self.ROUNDS, 2)))
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)
        self.assertEqual(integrity(database), "ok")

    # Opening a database must never open and close a descriptor of the file beside the SQLite
    # connections of the same process: that drops the process's POSIX locks, another program that
    # closes its connection takes itself for the last one and resets the WAL, and later saves of
    # the first program are shown as stored but stay out of the file, lost on a crash.
    def test_save_after_another_program_ended(self):
        folder = self.program_with_persons()
        database = folder.database
        first = self.session.start(folder)
        main_a = first.log_in()
        self.x.tool("xdotool", "windowmove", str(main_a.id), "0", "0")
        second = self.session.start(folder)
        main_b = second.log_in()
        self.exit_by_menu(second, main_b)
        main_a.choose("cboPerson", ANIC)
        new_entry(main_a, "Posle izlaza drugog programa")
        main_a.click_toolbar("SAVE")
        try:
            wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 1,
                       "the save in the file", timeout=5)
        finally:
            self.assertNoMessageBox(first)
            first.kill()
            self.assertEqual(integrity(database), "ok")
        self.assertEqual(sql_value(database, "SELECT contactDescription FROM contactEntries"),
                         "Posle izlaza drugog programa")


class DatabaseFileTests(FaultTestCase):
    def start_on_bad_file(self, folder, expected_status=1):
        """Starts the program on a file it cannot open: the engine's description in a message box,
        no login, the program ends; the file is left as it was."""
        digest = file_digest(folder.database) if os.path.exists(folder.database) else None
        program = self.session.start(folder)
        box = program.message_box()
        text = box.text()
        self.assertIsNone(program.find(LOGIN_TITLE), "the login was shown")
        box.ok()
        self.assertEqual(program.wait_exit(), expected_status)
        self.assertEqual(self.x.search(name="."), [])
        if digest is None:
            self.assertFalse(os.path.exists(folder.database), "the program created the database file")
        else:
            self.assertEqual(file_digest(folder.database), digest, "the program changed the file")
        return text

    def test_missing_file(self):
        folder = self.session.folder()
        text = self.start_on_bad_file(folder)
        self.assertEqual(text, "Could not find file '%s'." % folder.database)

    def test_empty_file(self):
        folder = self.session.folder()
        open(folder.database, "wb").close()
        text = self.start_on_bad_file(folder)
        self.assertEqual(text, "Unrecognized database format '%s': the file is empty." % folder.database)
        self.assertEqual(os.path.getsize(folder.database), 0)

    def test_truncated_file(self):
        folder = self.session.folder()
        folder.create_database(demo_user="ana")
        run(SQLITE3 + [folder.database, "PRAGMA wal_checkpoint(TRUNCATE)"])
        os.truncate(folder.database, os.path.getsize(folder.database) // 3)
        text = self.start_on_bad_file(folder)
        self.assertEqual(text, "Unrecognized database format '%s': database disk image is malformed"
                         % folder.database)

    def test_not_a_database(self):
        folder = self.session.folder()
        with open(folder.database, "w") as f:
            f.write("Ovo nije baza podataka, nego tekst.\n" * 200)
        text = self.start_on_bad_file(folder)
        self.assertEqual(text, "Unrecognized database format '%s': the file is not a database." % folder.database)

    def damaged(self, statements):
        folder = self.program_with_persons()
        run(SQLITE3 + [folder.database, statements])
        return folder

    def log_in_typed(self, program):
        login = program.login_window()
        login.click("txtLogin(1)")
        self.x.type("ana")
        self.x.key("Tab")
        self.x.type("tajna1")
        self.x.key("Return")

    def test_missing_salesperson_table(self):
        folder = self.damaged("DROP TABLE SalesPerson")
        program = self.session.start(folder)
        box = program.message_box()
        self.assertEqual(box.text(), "Error in accessing database")
        self.assertIsNone(program.find(LOGIN_TITLE))
        box.ok()
        # No valid login because of a failure: the program ends and tells its launcher so.
        self.assertEqual(program.wait_exit(), 1)
        self.assertLogged(folder.path, "Error in accessing database", "no such table: SalesPerson")
        self.assertEqual(integrity(folder.database), "ok")

    def test_missing_username_column(self):
        folder = self.damaged("DROP INDEX SalesPerson_UserName; ALTER TABLE SalesPerson DROP COLUMN UserName")
        program = self.session.start(folder)
        self.log_in_typed(program)
        box = program.message_box()
        self.assertEqual(box.text(), "Greska u pristupu bazi")
        box.ok()
        self.assertEqual(program.wait_exit(), 1)
        self.assertLogged(folder.path, "Greska u pristupu bazi", "'UserName'")

    def test_missing_contact_types_table(self):
        folder = self.damaged("DROP TABLE contactTypes")
        program = self.session.start(folder)
        self.log_in_typed(program)
        box = program.message_box()
        self.assertEqual(box.text(), START_FAILED + "\n\n" + "The database engine cannot find the input table or "
                         "query 'ContactTypes' (no such table: ContactTypes).")
        box.ok()
        self.assertEqual(program.wait_exit(), 1)
        self.assertLogged(folder.path, START_FAILED, "no such table: ContactTypes")
        self.assertEqual(sql_value(folder.database, "SELECT count(*) FROM Person"), 3)

    def test_missing_contact_description_column(self):
        folder = self.damaged("ALTER TABLE contactEntries DROP COLUMN contactDescription")
        program = self.session.start(folder)
        self.log_in_typed(program)
        box = program.message_box()
        self.assertTrue(box.text().startswith(START_FAILED + "\n\n"), box.text())
        box.ok()
        self.assertEqual(program.wait_exit(), 1)
        self.assertLogged(folder.path, START_FAILED, "6 columns instead of 7")

    def test_missing_person_table(self):
        # A file without the design's Person table, or without one of its columns, is a damaged
        # database: told at the start as a missing SalesPerson table is, logged, status 1.
        for case, statements, description in (
                ("no Person table", "DROP TABLE Person", "no such table: Person"),
                ("no EMail column", "ALTER TABLE Person DROP COLUMN EMail", "EMail")):
            with self.subTest(case):
                folder = self.program_with_persons("program-" + case.replace(" ", "-"))
                run(SQLITE3 + [folder.database, statements])
                program = self.session.start(folder)
                self.log_in_typed(program)
                box = program.message_box()
                self.assertEqual(box.text(), "Error in accessing database")
                box.ok()
                self.assertEqual(program.wait_exit(), 1)
                self.assertEqual(self.x.search(pid=program.pid), [])
                self.assertLogged(folder.path, "Error in accessing database", description)


class ReadOnlyTests(FaultTestCase):
    def test_immutable_database_file(self):
        # Root writes through file modes; the immutable flag stops root too.
        folder = self.program_with_persons()
        database = folder.database
        run(SQLITE3 + [database, "PRAGMA wal_checkpoint(TRUNCATE)"])
        if run(["chattr", "+i", database], check=False).returncode != 0:
            self.skipTest("this file system has no immutable flag (chattr +i)")
        self.session.cleanups.append(lambda: run(["chattr", "-i", database], check=False))
        digest = file_digest(database)
        program = self.session.start(folder)
        # Reading works: the login and the person list.
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        self.assertEqual(main.read("txtPerson(10)"), "021/333-4444")
        # A save is refused with a message; the typed text stays.
        new_entry(main, "Ne moze se snimiti", date="2026-03-01")
        main.click_toolbar("SAVE")
        box = program.message_box()
        self.assertEqual(box.text(), CONTACT_FAILED + "\n\n" + "Cannot add the row to 'contactEntries': attempt to "
                         "write a readonly database")
        box.ok()
        self.assertEqual(main.read("txtContact(2)"), "Ne moze se snimiti")
        self.assertEqual(main.read("txtContact(1)"), "2026-03-01")
        self.assertLogged(folder.path, CONTACT_FAILED, "attempt to write a readonly database")
        # Still usable: the help window opens and closes.
        main.menu("h", "h")
        help_window = program.wait_window("Tarnel - Pomoc")
        help_window.close()
        help_window.wait_gone()
        # File, Exit tries the pending edits once more, says so and stays; a second Exit leaves.
        main.menu("f", "x")
        box = program.message_box()
        self.assertTrue(box.text().startswith("Izmene nije moguce snimiti."), box.text())
        box.ok()
        self.assertTrue(program.running())
        self.exit_by_menu(program, main)
        run(["chattr", "-i", database])
        self.assertEqual(file_digest(database), digest)
        self.assertEqual(integrity(database), "ok")
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries"), 0)

    def test_read_only_file_system(self):
        mount_point = os.path.join(self.session.root, "ro")
        self.mount_tmpfs(mount_point, 64 * 1024)
        folder = self.session.folder(os.path.join("ro", "program"))
        folder.create_database(persons_csv=("ana", PERSONS))
        run(SQLITE3 + [folder.database, "PRAGMA wal_checkpoint(TRUNCATE)"])
        digest = file_digest(folder.database)
        run(["mount", "-o", "remount,ro", mount_point])
        # A WAL database is shared through a file beside it, which a read-only folder cannot take:
        # the program says it cannot open the file and ends, as for any file it cannot open.
        program = self.session.start(folder, cwd=self.session.root)
        box = program.message_box()
        self.assertEqual(box.text(), "Cannot open the database file '%s': unable to open database file"
                         % folder.database)
        self.assertIsNone(program.find(LOGIN_TITLE))
        box.ok()
        self.assertEqual(program.wait_exit(), 1)
        self.assertEqual(self.x.search(name="."), [])
        self.assertEqual(file_digest(folder.database), digest)
        self.assertEqual(integrity(folder.database, immutable=True), "ok")
        self.assertEqual(sql_value(folder.database, "SELECT count(*) FROM Person", immutable=True), 3)


class ErrorLogTests(FaultTestCase):
    def test_error_log_not_writable(self):
        folder = self.program_with_persons()
        work = os.path.join(self.session.root, "work")
        os.makedirs(os.path.join(work, "ERROR.LOG"))  # a folder where the log file would be
        program = self.session.start(folder, cwd=work)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        new_entry(main, "Sastanak u petak", date="31.02.2026")
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        # The refusal is shown all the same, with why it could not be logged.
        self.assertTrue(text.startswith(CONTACT_FAILED + "\n\n"), text)
        self.assertIn("31.02.2026", text)
        self.assertIn("ERROR.LOG", text)
        box.ok()
        self.assertEqual(main.read("txtContact(2)"), "Sastanak u petak")
        # The program goes on: the date corrected, the entry is stored.
        main.fill("txtContact(1)", "2026-02-27")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql(folder.database, "SELECT contactDate, contactDescription FROM contactEntries"),
                   "the corrected entry in the file")
        self.assertEqual(sql(folder.database, "SELECT contactDate, contactDescription FROM contactEntries"),
                         [{"contactDate": "2026-02-27", "contactDescription": "Sastanak u petak"}])
        self.assertNoMessageBox(program)
        self.exit_by_menu(program, main)
        self.assertTrue(os.path.isdir(os.path.join(work, "ERROR.LOG")))
        self.assertEqual(os.listdir(os.path.join(work, "ERROR.LOG")), [])

    def test_error_log_only_the_users_own_file(self):
        # ERROR.LOG as another name of someone else's file (a hard link) is refused: the entry goes
        # to standard error and the other file is left as it was. A log of mode 0644 of the user's
        # own is made 0600 before anything is added to it.
        for case in ("hard link", "mode 0644"):
            with self.subTest(case):
                folder = self.program_with_persons("program-" + case.replace(" ", "-"))
                work = os.path.join(self.session.root, "work-" + case.replace(" ", "-"))
                os.makedirs(work)
                log = os.path.join(work, "ERROR.LOG")
                other = os.path.join(self.session.root, "other-" + case.replace(" ", "-"))
                with open(other if case == "hard link" else log, "w") as f:
                    f.write("earlier\n" if case == "hard link" else "")
                os.chmod(other if case == "hard link" else log, 0o644)
                if case == "hard link":
                    os.link(other, log)
                program = self.session.start(folder, cwd=work)
                main = program.log_in()
                main.choose("cboPerson", ANIC)
                new_entry(main, "Sastanak u petak", date="31.02.2026")
                main.click_toolbar("SAVE")
                box = program.message_box()
                text = box.text()
                self.assertTrue(text.startswith(CONTACT_FAILED + "\n\n"), text)
                if case == "hard link":
                    self.assertIn("ERROR.LOG", text)
                box.ok()
                self.assertEqual(main.read("txtContact(2)"), "Sastanak u petak")
                main.fill("txtContact(1)", "2026-02-27")
                main.click_toolbar("SAVE")
                wait_until(lambda: sql(folder.database, "SELECT contactDescription FROM contactEntries"),
                           "the corrected entry in the file")
                self.exit_by_menu(program, main)
                if case == "hard link":
                    with open(other) as f:
                        self.assertEqual(f.read(), "earlier\n")
                    self.assertEqual(os.stat(other).st_mode & 0o777, 0o644)
                    self.assertEqual(os.stat(other).st_nlink, 2)
                    output = program.log()
                    self.assertIn(CONTACT_FAILED, output)
                    self.assertIn("ERROR.LOG", output)
                else:
                    self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)
                    self.assertLogged(log, CONTACT_FAILED, "31.02.2026")

    def test_error_log_not_writable_at_login(self):
        # The sales person table cannot be read and its report cannot be logged: the login gives
        # up, the entry goes to standard error, and the status says that start-up failed.
        folder = self.program_with_persons()
        run(SQLITE3 + [folder.database, "DROP TABLE SalesPerson"])
        work = os.path.join(self.session.root, "work")
        os.makedirs(os.path.join(work, "ERROR.LOG"))
        program = self.session.start(folder, cwd=work)
        self.assertEqual(program.wait_exit(), 1)
        self.assertEqual(self.x.search(name="."), [])
        self.assertEqual(os.listdir(os.path.join(work, "ERROR.LOG")), [])
        output = program.log()
        self.assertIn("Error in accessing database\r\n  Greska: [", output)
        self.assertIn("no such table: SalesPerson", output)
        self.assertIn("ERROR.LOG", output)


class DiskFullTests(FaultTestCase):
    def test_disk_full_while_saving(self):
        mount_point = os.path.join(self.session.root, "disk")
        needed = 0
        from tarnel_e2e import PROGRAM_DIR
        for name in os.listdir(PROGRAM_DIR):
            if name == "tarnel" or name == "Tarnel.hlp" or name.startswith("libtarnel_todolist.so"):
                needed += os.path.getsize(os.path.join(PROGRAM_DIR, name))
        self.mount_tmpfs(mount_point, needed // 1024 + 2048)
        folder = self.session.folder(os.path.join("disk", "program"))
        database = folder.create_database(persons_csv=("ana", PERSONS))
        program = self.session.start(folder, cwd=self.session.root)
        main = program.log_in()
        main.choose("cboPerson", ANIC)

        # Fill the file system to the last block (unbuffered: every byte written is on the disk).
        filler = os.path.join(mount_point, "filler")
        descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            for chunk in (1 << 20, 1 << 16, 4096, 512, 1):
                try:
                    while os.write(descriptor, b"\0" * chunk) > 0:
                        pass
                except OSError:
                    pass
        finally:
            os.close(descriptor)
        statvfs = os.statvfs(mount_point)
        self.assertEqual(statvfs.f_bavail, 0, "the file system is not full")

        new_entry(main, "Beleska pri punom disku", date="2026-04-01")
        main.fill("txtPerson(10)", "011/777-8888")
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED + "\n\n"), text)
        self.assertIn("full", text)
        box.ok()
        self.assertEqual(main.read("txtContact(2)"), "Beleska pri punom disku")
        self.assertEqual(main.read("txtPerson(10)"), "011/777-8888")
        self.assertLogged(self.session.root, CONTACT_FAILED, "full")

        # Room again: the same save goes through, nothing typed was lost.
        os.remove(filler)
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 1, "the entry in the file")
        self.assertEqual(sql(database, "SELECT contactDate, contactDescription FROM contactEntries"),
                         [{"contactDate": "2026-04-01", "contactDescription": "Beleska pri punom disku"}])
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "011/777-8888")
        self.assertNoMessageBox(program)
        self.exit_by_menu(program, main)
        self.assertEqual(integrity(database), "ok")


class SignalTests(FaultTestCase):
    """A logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) store the typed work as
    the close box does, and the program ends with the close box's status."""

    def type_work(self, main, notes, phone):
        main.choose("cboPerson", ANIC)
        new_entry(main, notes, date="2026-03-07")
        main.fill("txtPerson(10)", phone)
        # Only what the program has taken in counts as typed.
        wait_until(lambda: main.read("txtPerson(10)") == phone and main.read("txtContact(2)") == notes,
                   "the typed text in the boxes")

    def test_signals_store_the_typed_work(self):
        folder = self.program_with_persons()
        database = folder.database
        for i, sig in enumerate((signal.SIGTERM, signal.SIGHUP, signal.SIGINT)):
            with self.subTest(signal=sig.name):
                program = self.session.start(folder)
                main = program.log_in()
                self.type_work(main, "Unos %s" % sig.name, "011/900-%03d" % i)
                os.kill(program.pid, sig)
                self.assertEqual(program.wait_exit(), 0)
                self.assertEqual(self.x.search(pid=program.pid), [])
                self.assertEqual(sql(database, "SELECT contactDate FROM contactEntries WHERE contactDescription = "
                                               "'Unos %s'" % sig.name), [{"contactDate": "2026-03-07"}])
                self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"),
                                 "011/900-%03d" % i)
        self.assertEqual(integrity(database), "ok")
        self.assertFalse(os.path.exists(os.path.join(folder.path, "ERROR.LOG")))

    def test_signal_with_the_address_book_open(self):
        folder = self.program_with_persons()
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        self.type_work(main, "Pre adresara", "011/901-000")
        main.menu("v", "a")  # View, Address Book, on the chosen person
        book = program.wait_window("Address Book", layout=PERSON)
        book.fill("txtPerson(7)", "Gama Doo")
        wait_until(lambda: book.read("txtPerson(7)") == "Gama Doo", "the typed company in its box")
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(sql_value(database, "SELECT Company FROM Person WHERE LastName = 'Anic'"), "Gama Doo")
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "011/901-000")
        self.assertEqual(sql(database, "SELECT contactDescription FROM contactEntries"),
                         [{"contactDescription": "Pre adresara"}])
        self.assertEqual(integrity(database), "ok")

    def test_signal_when_the_entry_cannot_be_stored(self):
        # A refused date: the phone is stored all the same, the entry's text goes to ERROR.LOG.
        folder = self.program_with_persons()
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        new_entry(main, "Ne sme da se izgubi", date="31.02.2026")
        main.fill("txtPerson(10)", "011/902-000")
        wait_until(lambda: main.read("txtPerson(10)") == "011/902-000", "the typed phone in its box")
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries"), 0)
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "011/902-000")
        entries = self.assertLogged(folder.path, CONTACT_FAILED, "31.02.2026")
        self.assertTrue(any("txtContact(2): Ne sme da se izgubi" in m and "txtContact(1): 31.02.2026" in m
                            for _, m, _, _ in entries), entries)
        self.assertEqual(integrity(database), "ok")

    def test_signal_after_a_refused_save_of_the_panel(self):
        # Another program changed the person: the Save of the city is refused; the e-mail typed
        # next is refused as well at the end, and both go to ERROR.LOG, never lost unseen.
        folder = self.program_with_persons()
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        sql(database, "UPDATE Person SET Company = 'Gama Doo' WHERE LastName = 'Anic'", readonly=False)
        main.fill("txtPerson(4)", "Subotica")
        main.click_toolbar("SAVE")
        box = program.message_box()
        self.assertTrue(box.text().startswith(PERSON_FAILED), box.text())
        box.ok()
        box.wait_gone()
        main.fill("txtPerson(12)", "ana@example.rs")
        wait_until(lambda: main.read("txtPerson(12)") == "ana@example.rs", "the typed e-mail in its box")
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(sql(database, "SELECT City, EMail, Company FROM Person WHERE LastName = 'Anic'"),
                         [{"City": "Novi Sad", "EMail": "", "Company": "Gama Doo"}])
        entries = self.assertLogged(folder.path, PERSON_FAILED, "Drugi program je u medjuvremenu promenio")
        self.assertEqual(len([m for _, m, _, _ in entries if m.startswith(PERSON_FAILED)]), 2, entries)
        self.assertTrue(any("txtPerson(12): ana@example.rs" in m and "txtPerson(4): Subotica" in m
                            for _, m, _, _ in entries), entries)

    def edit_grid_cell(self, main, rights, text, f2=True):
        """Tab from the notes box into the grid, Right to a cell of the current entry, then F2
        and text typed over the cell (or the text typed into the cell, which opens its editor);
        the cell's editor stays open. Returns once the program has taken the text in (Edit,
        Copy in the editor puts it on the clipboard)."""
        main.click("txtContact(2)")
        main.x.key("Tab", *(["Right"] * rights), *(["F2"] if f2 else []))
        main.x.type(text)
        main.x.key("ctrl+a", "ctrl+c")
        wait_until(lambda: main.x.clipboard() == text, "the typed text in the grid's cell editor")

    def stored_entry(self, main, notes):
        main.choose("cboPerson", ANIC)
        new_entry(main, notes, date="2026-03-07")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(self.database, "SELECT count(*) FROM contactEntries") == 1, "the entry stored")

    def test_grid_cell_text_is_stored_on_close_and_signals(self):
        # Text typed into an open cell of the grid is the entry's, as if Return had closed the
        # editor: the close box and a signal store it.
        folder = self.program_with_persons()
        self.database = folder.database
        for i, how in enumerate(("close box", "SIGTERM", "SIGHUP")):
            with self.subTest(how=how):
                program = self.session.start(folder)
                main = program.log_in()
                if i == 0:
                    self.stored_entry(main, "Prvi unos")
                text = "Iz mreze %d" % i
                self.edit_grid_cell(main, 1, text, f2=how != "SIGHUP")  # the notes, right of the date
                if how == "close box":
                    main.close()
                else:
                    os.kill(program.pid, getattr(signal, how))
                self.assertEqual(program.wait_exit(), 0)
                self.assertEqual(sql(self.database, "SELECT contactDate, contactDescription FROM contactEntries"),
                                 [{"contactDate": "2026-03-07", "contactDescription": text}])
        self.assertFalse(os.path.exists(os.path.join(folder.path, "ERROR.LOG")))
        self.assertEqual(integrity(self.database), "ok")

    def test_grid_date_cell_refused_on_close_and_signal(self):
        # An invalid date typed into the date cell is refused as one typed into the date box: the
        # close box shows the date message and the window stays; a signal then logs the text.
        folder = self.program_with_persons()
        self.database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        self.stored_entry(main, "Datum u mrezi")
        self.edit_grid_cell(main, 0, "31.02.2026")
        main.close()
        box = program.message_box()
        self.assertIn("contactDate", box.text())
        box.ok()
        self.assertTrue(main.visible())
        self.assertEqual(main.read("txtContact(1)"), "31.02.2026")
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(sql_value(self.database, "SELECT contactDate FROM contactEntries"), "2026-03-07")
        entries = self.assertLogged(folder.path, CONTACT_FAILED, "31.02.2026")
        self.assertTrue(any("txtContact(1): 31.02.2026" in m for _, m, _, _ in entries), entries)
        self.assertEqual(integrity(self.database), "ok")


class ToDoTwoProgramsTests(FaultTestCase):
    def open_todo(self, program, main, left):
        main.menu("v", "t")  # View, To Do List
        todo = program.wait_window("To Do List", layout=TODO)
        self.x.tool("xdotool", "windowmove", str(todo.id), str(left), "0")
        wait_until(lambda: self.x.geometry(todo.id)[0] == left, "the To Do List window moved")
        return todo

    def test_second_ok_asks_before_replacing_the_first(self):
        # Both programs open the list; the first stores its tasks, then the second presses OK.
        tasks = {"version": 1, "tasks": [{"priority": 1, "task": "prvi\u2028red"}, {"priority": 2, "task": "drugi"}]}
        os.makedirs(os.path.dirname(self.session.todo_file()), exist_ok=True)
        with open(self.session.todo_file(), "w", encoding="utf-8") as f:
            json.dump(tasks, f)
        folder = self.new_program()
        first = self.session.start(folder)
        main_a = first.log_in()
        second = self.session.start(folder)
        main_b = second.log_in()
        todo_a = self.open_todo(first, main_a, 0)
        todo_b = self.open_todo(second, main_b, 700)

        todo_a.click("txtPriority(2)")
        self.x.type("3")
        todo_a.click("txtTask(2)")
        self.x.type("iz prvog")
        todo_a.click("cmdOK")
        todo_a.wait_gone()
        with open(self.session.todo_file(), encoding="utf-8") as f:
            first_stored = f.read()
        # The untouched task with its line separator is stored exactly.
        self.assertEqual(json.loads(first_stored)["tasks"],
                         tasks["tasks"] + [{"priority": 3, "task": "iz prvog"}])

        todo_b.click("txtPriority(2)")
        self.x.type("4")
        todo_b.click("txtTask(2)")
        self.x.type("iz drugog")
        todo_b.click("cmdOK")
        box = second.message_box()
        self.assertIn("promenjena u drugom prozoru ili programu", box.text())
        box.key("Escape")  # No: nothing changes, the window stays with the typed rows
        box.wait_gone()
        self.assertTrue(todo_b.visible())
        with open(self.session.todo_file(), encoding="utf-8") as f:
            self.assertEqual(f.read(), first_stored)

        todo_b.click("cmdOK")
        box = second.message_box()
        box.key("Return")  # Yes: the second program's rows replace the list
        box.wait_gone()
        todo_b.wait_gone()
        with open(self.session.todo_file(), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["tasks"], tasks["tasks"] + [{"priority": 4, "task": "iz drugog"}])
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)


class ReplacedFileTests(FaultTestCase):
    def test_save_refused_after_another_database_was_renamed_over_the_file(self):
        folder = self.program_with_persons()
        database = folder.database
        # Another valid database, as a restore or a copy from another desktop would bring it.
        other = os.path.join(os.path.dirname(database), "restored.mdb")
        shutil.copyfile(database, other)
        run(SQLITE3 + [other, "UPDATE Person SET City = 'Zrenjanin' WHERE LastName = 'Anic'"])
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        # The file that was opened stays reachable through a second name, to see that it is not touched.
        opened = database + ".opened"
        os.link(database, opened)
        opened_digest = file_digest(opened)
        os.rename(other, database)
        replaced_digest = file_digest(database)

        main.fill("txtPerson(10)", "011/777-000")
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(PERSON_FAILED), text)
        self.assertIn("replaced", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(main.read("txtPerson(10)"), "011/777-000")  # the typed text stays
        self.assertEqual(file_digest(database), replaced_digest)
        self.assertEqual(file_digest(opened), opened_digest)
        self.assertFalse(os.path.exists(database + "-wal") and os.path.getsize(database + "-wal") > 0
                         and sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'") == "011/777-000",
                         "the save reached the new file")
        self.assertEqual(integrity(database), "ok")
        self.assertEqual(sql(database, "SELECT City, Phone FROM Person WHERE LastName = 'Anic'"),
                         [{"City": "Zrenjanin", "Phone": "021/333-4444"}])
        self.assertLogged(folder.path, PERSON_FAILED, "replaced")
        program.kill()


class TwoProgramsOnOnePersonTests(FaultTestCase):
    def two_programs_on_anic(self, with_entry=False):
        """Two programs side by side on one database, each showing the same person (and that
        person's one entry): the database, then each program and its main window."""
        folder = self.program_with_persons()
        database = folder.database
        if with_entry:
            sql(database, "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                          "contactDescription) SELECT SalesPersonID, PersonID, '2026-02-02', 1, 'Stari opis' FROM Person "
                          "WHERE LastName = 'Anic'", readonly=False)
        first = self.session.start(folder)
        main_a = first.log_in()
        self.x.tool("xdotool", "windowmove", str(main_a.id), "0", "0")
        main_a.choose("cboPerson", ANIC)
        second = self.session.start(folder)
        main_b = second.log_in()
        self.x.tool("xdotool", "windowmove", str(main_b.id), "700", "0")
        main_b.choose("cboPerson", ANIC)
        return database, first, main_a, second, main_b

    def test_panel_save_refused_after_another_program_changed_the_person(self):
        database, first, main_a, second, main_b = self.two_programs_on_anic()
        # The second program changes the company in its Address Book and closes it (which saves).
        main_b.menu("v", "a")
        book = second.wait_window("Address Book", layout=PERSON)
        book.fill("txtPerson(7)", "Gama Doo")
        wait_until(lambda: book.read("txtPerson(7)") == "Gama Doo", "the typed company in its box")
        book.close()
        book.wait_gone()
        wait_until(lambda: sql_value(database, "SELECT Company FROM Person WHERE LastName = 'Anic'") == "Gama Doo",
                   "the second program's company in the file")

        # The first program, which read the person before, changes the phone and saves.
        main_a.fill("txtPerson(10)", "011/777-000")
        main_a.click_toolbar("SAVE")
        box = first.message_box()
        text = box.text()
        self.assertTrue(text.startswith(PERSON_FAILED), text)
        self.assertIn("Drugi program je u medjuvremenu promenio ovu osobu", text)
        box.ok()
        self.assertEqual(main_a.read("txtPerson(10)"), "011/777-000")  # the typed text stays
        self.assertEqual(sql_value(database, "SELECT Company FROM Person WHERE LastName = 'Anic'"), "Gama Doo")
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "021/333-4444")

        # Choosing the person again reads the stored one; the phone typed again is stored beside it.
        main_a.choose("cboPerson", ANIC)
        self.assertNoMessageBox(first)
        main_a.fill("txtPerson(10)", "011/777-000")
        main_a.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'") == "011/777-000",
                   "the phone in the file")
        self.assertEqual(sql_value(database, "SELECT Company FROM Person WHERE LastName = 'Anic'"), "Gama Doo")
        self.assertNoMessageBox(first)
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)
        self.assertEqual(integrity(database), "ok")

    def test_entry_and_panel_saves_refused_after_another_program_changed_them(self):
        database, first, main_a, second, main_b = self.two_programs_on_anic(with_entry=True)
        # The second program changes the entry's notes and, in its panel, the city; one Save stores both.
        main_b.fill("txtContact(2)", "Iz drugog programa")
        main_b.fill("txtPerson(4)", "Subotica")
        main_b.click_toolbar("SAVE")
        wait_until(lambda: sql(database, "SELECT contactDescription AS d, (SELECT City FROM Person WHERE LastName = "
                                         "'Anic') AS c FROM contactEntries")
                   == [{"d": "Iz drugog programa", "c": "Subotica"}], "the second program's save in the file")
        self.assertNoMessageBox(second)

        # The first program, which read both before, changes the entry's date and the phone.
        main_a.fill("txtContact(1)", "2026-03-03")
        main_a.fill("txtPerson(10)", "021/999-0000")
        main_a.click_toolbar("SAVE")
        box = first.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED), text)
        self.assertIn("Drugi program je u medjuvremenu promenio ovaj zapis", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(main_a.read("txtContact(1)"), "2026-03-03")  # the typed text stays
        self.assertEqual(main_a.read("txtContact(2)"), "Iz drugog programa")  # the rest shows the stored row
        self.assertEqual(sql(database, "SELECT contactDate, contactDescription FROM contactEntries"),
                         [{"contactDate": "2026-02-02", "contactDescription": "Iz drugog programa"}])

        # Saved again, knowing: the date is stored beside the other program's notes; the panel's
        # write is refused in turn, so the other program's city stays.
        main_a.click_toolbar("SAVE")
        box = first.message_box()
        text = box.text()
        self.assertTrue(text.startswith(PERSON_FAILED), text)
        self.assertIn("Drugi program je u medjuvremenu promenio ovu osobu", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(sql(database, "SELECT contactDate, contactDescription FROM contactEntries"),
                         [{"contactDate": "2026-03-03", "contactDescription": "Iz drugog programa"}])
        self.assertEqual(sql(database, "SELECT City, Phone FROM Person WHERE LastName = 'Anic'"),
                         [{"City": "Subotica", "Phone": "021/333-4444"}])
        # The typed phone is still not written: File, Exit says so and stays; a second Exit leaves.
        main_a.menu("f", "x")
        box = first.message_box()
        self.assertTrue(box.text().startswith("Izmene nije moguce snimiti."), box.text())
        self.assertIn("Drugi program je u medjuvremenu promenio ovu osobu", box.text())
        box.ok()
        self.assertTrue(first.running())
        self.assertEqual(main_a.read("txtPerson(10)"), "021/999-0000")
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "021/333-4444")
        self.assertEqual(integrity(database), "ok")


    def test_deletes_refused_after_another_program_changed_the_rows(self):
        database, first, main_a, second, main_b = self.two_programs_on_anic(with_entry=True)
        main_b.fill("txtContact(2)", "Iz drugog programa")
        main_b.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT contactDescription FROM contactEntries")
                   == "Iz drugog programa", "the second program's notes in the file")

        # The first program still shows the old notes: its Delete would destroy the other's change.
        main_a.click_toolbar("DELETE")
        box = first.message_box()
        text = box.text()
        self.assertIn("Drugi program je u medjuvremenu promenio ovaj zapis", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(sql(database, "SELECT contactDescription FROM contactEntries"),
                         [{"contactDescription": "Iz drugog programa"}])
        self.assertEqual(main_a.read("txtContact(2)"), "Iz drugog programa")  # the stored row is shown now
        # Seen as stored, the entry can be deleted.
        main_a.click_toolbar("DELETE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 0, "the entry deleted")
        self.assertNoMessageBox(first)

        # The same in the Address Book: the second program's notes, then the first one's Obrisi.
        main_a.menu("v", "a")
        book_a = first.wait_window("Address Book", layout=PERSON)
        book_a.choose("cboPerson", 1)  # by first name: Ana, Petar, Zoran
        self.assertEqual(book_a.texts()[0:2], ["Petar", "Anic"])
        main_b.menu("v", "a")
        book_b = second.wait_window("Address Book", layout=PERSON)
        book_b.choose("cboPerson", 1)
        book_b.fill("txtPerson(13)", "Nova napomena")
        self.x.key("alt+s")
        wait_until(lambda: sql_value(database, "SELECT Notes FROM Person WHERE LastName = 'Anic'") == "Nova napomena",
                   "the second program's notes of the person")
        book_b.close()
        book_b.wait_gone()
        book_a.click("cmdPerson(2)")  # Obrisi
        box = first.message_box()
        text = box.text()
        self.assertIn("Drugi program je u medjuvremenu promenio ovu osobu", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(sql_value(database, "SELECT Notes FROM Person WHERE LastName = 'Anic'"), "Nova napomena")
        book_a.close()
        book_a.wait_gone()
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)
        self.assertEqual(integrity(database), "ok")


    def test_new_entry_refused_for_a_person_another_program_deleted(self):
        folder = self.program_with_persons()
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        execute(database, "DELETE FROM Person WHERE LastName = 'Anic'")  # another program
        new_entry(main, "Za obrisanu osobu")
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED), text)
        self.assertIn("obrisana", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(main.read("txtContact(2)"), "Za obrisanu osobu")  # the typed text stays
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries"), 0)
        # The user drops the typed text, as the message says (Esc in the box), and goes on.
        main.click("txtContact(2)")
        self.x.key("Escape")
        wait_until(lambda: main.read("txtContact(2)") == "", "the typed text dropped")
        self.exit_by_menu(program, main)
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries"), 0)
        self.assertEqual(integrity(database), "ok")


class TwoProgramsOnOnePersonTestsOnServer(TwoProgramsOnOnePersonTests):
    """The same on a database server that tarnel.ini names: one user on two desktops."""
    ENGINE = "server"


class DiskErrorTests(FaultTestCase):
    """An I/O error while a save is made durable (strace's fault injection on the running
    program): what the program tells must be what the file holds after a crash."""

    def inject(self, program, *rules):
        """Attaches strace to every thread of the program with the given injection rules; returns
        a function that detaches it and gives how many calls were failed."""
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        log = os.path.join(self.session.root, "strace-%d.log" % len(self.session.cleanups))
        args = ["strace", "-f", "-qq", "-p", str(program.pid), "-o", log, "-e", "trace=fdatasync,fsync,pwrite64"]
        for rule in rules:
            args += ["-e", rule]
        tracer = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def attached():
            if tracer.poll() is not None:
                self.skipTest("strace cannot attach here: %s" % tracer.stderr.read().decode(errors="replace").strip())
            with open("/proc/%d/status" % program.pid) as f:
                return any(line.startswith("TracerPid:") and line.split()[1] == str(tracer.pid) for line in f)
        wait_until(attached, "strace attached")

        def detach():
            if tracer.poll() is None:
                tracer.terminate()  # strace detaches and leaves the program running
                tracer.wait(DEADLINE)
            with open(log, errors="replace") as f:
                return f.read().count("(INJECTED)")
        self.session.cleanups.append(detach)
        return detach

    def crash_and_read(self, program, database):
        program.kill()  # a crash: the next opener rebuilds the log's index from the log file
        self.assertEqual(integrity(database), "ok")
        return [r["contactDescription"] for r in sql(database, "SELECT contactDescription FROM contactEntries "
                                                               "ORDER BY contactEntryID")]

    def start_with_one_entry(self):
        folder = self.program_with_persons()
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        # A first save puts the log file in place, so that the next commit syncs it once.
        new_entry(main, "Prvi unos")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(folder.database, "SELECT count(*) FROM contactEntries") == 1, "the first save")
        return folder.database, program, main

    def test_sync_error_on_save_whose_commit_is_in_the_file(self):
        database, program, main = self.start_with_one_entry()
        new_entry(main, "Drugi unos")
        detach = self.inject(program, "inject=fdatasync:error=EIO:when=1")
        main.click_toolbar("SAVE")
        # The commit reached the log though its sync failed. A failed sync is never taken as done
        # (the system may have dropped what it could not write, though it still reads back): the
        # save is told as uncertain, the typed text stays, and saving again stores it once.
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED), text)
        self.assertIn("Disk je prijavio gresku dok je zapis upisivan, pa se ne zna da li je snimljen", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(detach(), 1)
        self.assertEqual(main.read("txtContact(2)"), "Drugi unos")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 2, "the save again")
        self.assertNoMessageBox(program)
        self.assertEqual(self.crash_and_read(program, database), ["Prvi unos", "Drugi unos"])

    def test_write_error_on_save_is_told_and_nothing_comes_back(self):
        database, program, main = self.start_with_one_entry()
        new_entry(main, "Drugi unos")
        detach = self.inject(program, "inject=pwrite64:error=EIO:when=1")
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED), text)
        self.assertIn("the change is not in it", text)
        box.ok()
        box.wait_gone()
        self.assertEqual(detach(), 1)
        self.assertEqual(main.read("txtContact(2)"), "Drugi unos")  # the typed text stays
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries"), 1)
        # Saved again once the disk works: in the file once, also after a crash.
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 2, "the save again")
        self.assertNoMessageBox(program)
        self.assertEqual(self.crash_and_read(program, database), ["Prvi unos", "Drugi unos"])

    def test_every_sync_failing_is_told_as_uncertain_and_a_retry_adds_no_duplicate(self):
        database, program, main = self.start_with_one_entry()
        new_entry(main, "Drugi unos")
        detach = self.inject(program, "inject=fdatasync:error=EIO")
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED), text)
        self.assertIn("Disk je prijavio gresku dok je zapis upisivan, pa se ne zna da li je snimljen", text)
        self.assertIn("After a restart the change may be there", text)
        box.ok()
        box.wait_gone()
        self.assertGreaterEqual(detach(), 1)  # the failed sync is not tried again as if it had succeeded
        self.assertEqual(main.read("txtContact(2)"), "Drugi unos")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 2, "the save again")
        self.assertNoMessageBox(program)
        self.assertEqual(self.crash_and_read(program, database), ["Prvi unos", "Drugi unos"])
