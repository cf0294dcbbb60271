"""The program on a database server: tarnel.ini in the program folder names a database on a real
PostgreSQL cluster, the login is the server's, and several programs work on it at once (two users;
one user on two desktops), also while the server goes down and comes back."""

import os

from tarnel_e2e import LOGIN_TITLE, PROGRAM_DIR, E2ETestCase, PgCluster, run, sql, sql_value, wait_until
from test_faults import ANIC, CONTACT_FAILED, PERSON_FAILED, PETROVIC, new_entry
from test_user import PERSONS

CONFLICT = "Drugi program je u medjuvremenu promenio ovu osobu"
NO_PRIMARY = "trenutno ne prima prijave"


class ServerTestCase(E2ETestCase):
    ENGINE = "server"

    def two_programs(self, folder, first_user=("ana", "tajna1"), second_user=("ana", "tajna1")):
        """Two programs logged in side by side on the same database."""
        first = self.session.start(folder)
        main_a = first.log_in(*first_user)
        self.x.tool("xdotool", "windowmove", str(main_a.id), "0", "0")
        second = self.session.start(folder)
        main_b = second.log_in(*second_user)
        self.x.tool("xdotool", "windowmove", str(main_b.id), "700", "0")
        return first, main_a, second, main_b


class TwoUsersTests(ServerTestCase):
    def test_two_users_see_only_their_own_rows(self):
        folder = self.new_program(users=(("ana", "tajna1"), ("bora", "tajna2")), persons_csv=("ana", PERSONS))
        database = folder.database
        database.execute("INSERT INTO Person (SalesPersonID, FirstName, LastName) VALUES (2, 'Milan', 'Boric')")
        first, main_a, second, main_b = self.two_programs(folder, second_user=("bora", "tajna2"))

        main_a.choose("cboPerson", ANIC)
        new_entry(main_a, "Anin poziv", "2030-01-15")
        main_a.click_toolbar("SAVE")
        main_b.choose("cboPerson", 1)  # Bora's only person
        new_entry(main_b, "Borin poziv", "2030-02-01")
        main_b.click_toolbar("SAVE")
        rows = wait_until(lambda: (lambda r: len(r) == 2 and r)(
            sql(database, "SELECT SalesPersonID, contactDescription FROM contactEntries ORDER BY 1")),
            "both entries on the server")
        self.assertEqual([(r["SalesPersonID"], r["contactDescription"]) for r in rows],
                         [(1, "Anin poziv"), (2, "Borin poziv")])

        # All persons, newest first: each sees their own entry, not the other's newer or older one.
        main_a.choose("cboPerson", 0)
        self.assertEqual(main_a.read("txtContact(2)"), "Anin poziv")
        main_b.choose("cboPerson", 0)
        self.assertEqual(main_b.read("txtContact(2)"), "Borin poziv")
        self.assertNoMessageBox(first)
        self.assertNoMessageBox(second)
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)


class OneUserTwiceTests(ServerTestCase):
    def test_conflict_refused_and_the_other_desktops_entry_seen(self):
        folder = self.new_program(persons_csv=("ana", PERSONS))
        database = folder.database
        first, main_a, second, main_b = self.two_programs(folder)
        main_a.choose("cboPerson", ANIC)
        main_b.choose("cboPerson", ANIC)

        # The second desktop changes the phone and saves.
        main_b.fill("txtPerson(10)", "011/777-000")
        main_b.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'") == "011/777-000",
                   "the second desktop's phone on the server")

        # The first, which showed the person before, changes the city: refused, nothing lost.
        main_a.fill("txtPerson(4)", "Subotica")
        main_a.click_toolbar("SAVE")
        box = first.message_box()
        text = box.text()
        self.assertTrue(text.startswith(PERSON_FAILED), text)
        self.assertIn(CONFLICT, text)
        box.ok()
        self.assertEqual(main_a.read("txtPerson(4)"), "Subotica")  # the typed text stays
        anic = sql(database, "SELECT City, Phone FROM Person WHERE LastName = 'Anic'")[0]
        self.assertEqual((anic["City"], anic["Phone"]), ("Novi Sad", "011/777-000"))

        # An entry of the second desktop shows on the first at its next query.
        new_entry(main_b, "Sa drugog racunara", "2030-03-01")
        main_b.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 1,
                   "the second desktop's entry on the server")
        main_a.choose("cboPerson", ANIC)
        self.assertEqual(main_a.read("txtContact(2)"), "Sa drugog racunara")
        self.assertNoMessageBox(first)
        self.assertNoMessageBox(second)
        self.exit_by_menu(first, main_a)
        self.exit_by_menu(second, main_b)
        self.assertEqual(sql_value(database, "SELECT City FROM Person WHERE LastName = 'Anic'"), "Novi Sad")


class ServerRestartTests(ServerTestCase):
    """The server goes down under a running program and comes back: a cluster of the test's own,
    so that the other cases' server stays up."""

    def cluster(self):
        if not hasattr(self, "_cluster"):
            self._cluster = PgCluster(own_root=self.session.root)
            self.session.cleanups.insert(0, self._cluster.stop)  # after the database is dropped
        return self._cluster

    def test_server_stopped_and_started_under_a_running_program(self):
        folder = self.new_program(persons_csv=("ana", PERSONS))
        database = folder.database
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        new_entry(main, "Pre prekida", "2030-01-15")
        # The program has taken in all of the above (the person's log read from the server, the
        # typed entry) before the server goes: its answer comes after them.
        self.assertEqual(main.read("txtContact(2)"), "Pre prekida")

        self.cluster().halt()
        main.click_toolbar("SAVE")
        box = program.message_box()
        text = box.text()
        self.assertTrue(text.startswith(CONTACT_FAILED), text)
        self.assertIn("server", text)
        box.ok()
        self.assertEqual(main.read("txtContact(2)"), "Pre prekida")  # the typed text stays
        self.assertTrue(program.running())

        self.cluster().resume()
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT contactDescription FROM contactEntries") == "Pre prekida",
                   "the entry on the server once it is back")
        self.assertNoMessageBox(program)

        # Work goes on: a panel edit is stored when another person is chosen.
        main.choose("cboPerson", PETROVIC)
        main.fill("txtPerson(10)", "011/999-0000")
        main.choose("cboPerson", ANIC)
        wait_until(lambda: sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Petrovic'")
                   == "011/999-0000", "the phone on the server")
        self.assertNoMessageBox(program)
        self.exit_by_menu(program, main)
        self.assertEqual(sql_value(database, "SELECT count(*) FROM contactEntries"), 1)


class ServerSettingTests(ServerTestCase):
    def test_settings_that_end_the_program_with_a_message(self):
        host = self.cluster().host
        cases = [
            # tarnel.ini's Connection=, what the message says, what it must not show
            ("postgresql:///tarnel?host=%s&port=1" % host, "nije dostupna", None),
            ("postgresql://ana:Tajna99@localhost/tarnel", "sadrzi lozinku", "Tajna99"),
            ("host=%s port=1 dbname=tarnel" % host, "nije dostupna", None),
            ("host=localhost dbname=tarnel password=Tajna99", "sadrzi lozinku", "Tajna99"),
        ]
        for number, (connection, words, secret) in enumerate(cases):
            with self.subTest(connection=connection):
                folder = self.session.folder("program%d" % number)
                with open(os.path.join(folder.path, "tarnel.ini"), "w") as f:
                    f.write("[Database]\nConnection=%s\n" % connection)
                program = self.session.start(folder)
                box = program.message_box()
                text = box.text()
                self.assertIn(words, text)
                if secret:
                    self.assertNotIn(secret, text)
                else:
                    self.assertIn(connection, text)  # the server is named
                # No login dialog: nobody types a password for a server that is not there.
                self.assertEqual(program.find(LOGIN_TITLE), None)
                box.ok()
                self.assertEqual(program.wait_exit(), 1)


class TlsTests(ServerTestCase):
    """A server that takes TLS connections with a password check only (hostssl ... scram-sha-256),
    its certificate made by a CA of the test's own: Tarnel and tarnel-admin check the certificate
    and the host name in it (sslmode=verify-full) and refuse a server they cannot trust."""

    def cluster(self):
        if not hasattr(self, "_cluster"):
            self._cluster = PgCluster(own_root=self.session.root, kind="tls")
            self.session.cleanups.insert(0, self._cluster.stop)  # after the database is dropped
        return self._cluster

    def test_login_and_work_over_verified_tls(self):
        # init, add-user and import-csv go over TLS too (the address holds the CA file).
        folder = self.new_program(persons_csv=("ana", PERSONS))
        database = folder.database
        self.assertIn("sslmode=verify-full", database.uri)
        program = self.session.start(folder)
        main = program.log_in()
        main.choose("cboPerson", ANIC)
        new_entry(main, "Preko TLS-a", "2030-01-15")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT contactDescription FROM contactEntries") == "Preko TLS-a",
                   "the entry on the server")
        # Every session of the program is encrypted (the server would take no other).
        sessions = database.rows("SELECT s.ssl FROM pg_stat_activity a JOIN pg_stat_ssl s ON s.pid = a.pid "
                                 "WHERE a.application_name = 'tarnel'")
        self.assertTrue(sessions)
        self.assertTrue(all(r["ssl"] for r in sessions), sessions)
        self.assertNoMessageBox(program)
        self.exit_by_menu(program, main)
        self.assertEqual(database.integrity(), "ok")

    def refusals(self, database):
        """Addresses of this server that a client must refuse: (what is wrong, the address, what
        the message says of it)."""
        base = "postgresql:///%s?host=%%s&port=%s&sslmode=verify-full&sslrootcert=%%s" % (
            database.name, self.cluster().port)
        return [
            ("a certificate of another CA", base % ("localhost", self.cluster().other_ca), "certificate verify failed"),
            ("a host name the certificate does not hold", base % ("127.0.0.1", self.cluster().ca),
             'does not match host name "127.0.0.1"'),
        ]

    def test_untrusted_server_refused_by_both_programs(self):
        folder = self.new_program()
        database = folder.database
        for number, (what, connection, words) in enumerate(self.refusals(database)):
            with self.subTest(what):
                # The program: a message naming the server, before any password is typed.
                program_folder = self.session.folder("program%d" % number)
                with open(os.path.join(program_folder.path, "tarnel.ini"), "w") as f:
                    f.write("[Database]\nConnection=%s\n" % connection)
                program = self.session.start(program_folder)
                box = program.message_box()
                text = box.text()
                self.assertIn(connection, text)
                self.assertIn(words, text)
                self.assertEqual(program.find(LOGIN_TITLE), None)
                box.ok()
                self.assertEqual(program.wait_exit(), 1)

                # tarnel-admin: refused the same way, nothing done.
                env = {k: v for k, v in self.cluster().env.items() if not k.startswith("PGSSL")}
                result = run([os.path.join(PROGRAM_DIR, "tarnel-admin"), "add-user",
                              connection.replace("postgresql:///", "postgresql://%s@/" % self.cluster().admin),
                              database.user("mika")], input="tajna3\n", env=env, check=False)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(words, result.stderr)
                self.assertIn("host=%s" % connection.split("host=")[1].split("&")[0], result.stderr)
        self.assertEqual(database.rows("SELECT UserName FROM SalesPerson"), [{"UserName": folder.user("ana").upper()}])


class FailoverTests(ServerTestCase):
    """A primary with a synchronous standby, tarnel.ini naming both with target_session_attrs=
    read-write: the primary stops at once under running programs and the standby takes over."""

    def cluster(self):
        if not hasattr(self, "_cluster"):
            self._cluster = PgCluster(own_root=self.session.root, kind="pair")
            self.session.cleanups.insert(0, self._cluster.stop)  # after the database is dropped
        return self._cluster

    def test_standby_takes_over_under_running_programs(self):
        folder = self.new_program(persons_csv=("ana", PERSONS))
        database = folder.database
        cluster = self.cluster()
        connection = "postgresql:///%s?host=%s,%s&port=%s,%s&target_session_attrs=read-write" % (
            database.name, cluster.host, cluster.host, cluster.port, cluster.standby_port)
        for name in ("program", "second"):
            path = os.path.join(self.session.root, name)
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, "tarnel.ini"), "w") as f:
                f.write("[Database]\nConnection=%s\n" % connection)
        program = self.session.start(folder)
        main = program.log_in()
        self.x.tool("xdotool", "windowmove", str(main.id), "0", "0")
        main.choose("cboPerson", ANIC)
        new_entry(main, "Pre pada", "2030-01-15")
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 1, "the first entry saved")
        main.fill("txtPerson(10)", "011/555-0101")
        main.choose("cboPerson", PETROVIC)  # the panel's edit is saved on the way
        wait_until(lambda: sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'") == "011/555-0101",
                   "the phone saved")
        new_entry(main, "Posle pada", "2030-01-16")  # typed, not saved yet

        cluster.crash_primary()

        # A login while only the standby is up: told so, and the dialog comes back.
        second_folder = self.session.folder("second")
        second_folder.database = database
        second = self.session.start(second_folder)
        login = second.login_window()
        # Beside the first program's window, which the cases below click and read.
        self.x.tool("xdotool", "windowmove", "--sync", str(login.id), "800", "600")
        login.click("txtLogin(1)")
        self.x.type(second_folder.user("ana"))
        self.x.key("Tab")
        self.x.type("tajna1")
        self.x.key("Return")
        box = second.message_box()
        text = box.text()
        self.assertIn(NO_PRIMARY, text)
        self.assertIn(connection, text)
        box.ok()
        self.assertTrue(second.running())
        self.x.tool("xdotool", "windowmove", "--sync", str(second.login_window().id), "800", "600")

        cluster.promote()
        database.moved_to_standby()
        # tarnel-admin takes the address of both servers too.
        database.admin_uri = connection.replace("postgresql:///", "postgresql://%s@/" % cluster.admin)

        # The running program's session ended while it was idle, outside a transaction: its save
        # connects again, as after a restart, and goes to the new primary.
        main.click_toolbar("SAVE")
        wait_until(lambda: sql_value(database, "SELECT count(*) FROM contactEntries") == 2,
                   "the second entry on the promoted server")
        self.assertNoMessageBox(program)
        self.assertEqual(main.read("txtContact(2)"), "Posle pada")

        # The second program logs in now, and sees both entries.
        main_b = second.log_in()
        self.x.tool("xdotool", "windowmove", str(main_b.id), "700", "0")
        main_b.choose("cboPerson", PETROVIC)
        self.assertEqual(main_b.read("txtContact(2)"), "Posle pada")
        self.assertNoMessageBox(second)
        self.exit_by_menu(second, main_b)
        self.exit_by_menu(program, main)

        rows = sql(database, "SELECT contactDescription FROM contactEntries ORDER BY contactEntryID")
        self.assertEqual([r["contactDescription"] for r in rows], ["Pre pada", "Posle pada"])
        self.assertEqual(sql_value(database, "SELECT Phone FROM Person WHERE LastName = 'Anic'"), "011/555-0101")
        self.assertEqual(database.integrity(), "ok")
