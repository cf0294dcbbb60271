"""Drives the built Tarnel program on an X server of its own, as a user would.

Every test gets a Session: a private Xvfb server, a temporary folder with a home (HOME and the
XDG folders), and program folders holding copies of the built tarnel, its to-do library and
Tarnel.hlp beside a tarnel.mdb made by tarnel-admin. The program is started as it is installed
and worked with xdotool: key presses into the focused window and mouse clicks at the places the
windows' layouts give in twips. Most cases run without a window manager: xdotool gives the keyboard
focus itself, and a window's close box is pressed by sending the WM_DELETE_WINDOW message a window
manager would send; the cases of test_wm run the windows under openbox, frames and all. What the program stored is read back with the sqlite3 shell; what a window shows (a message
box's text) is read through the accessibility bus, as a screen reader reads it, and a text box's
text through Edit, Copy and the e2e_clipboard helper.

Waits poll with short sleeps and a deadline; nothing sleeps for long on a guess.
"""

import contextlib
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
PROGRAM_DIR = os.environ.get("TARNEL_PROGRAM_DIR") or os.path.join(SOURCE_DIR, "build", "program")
CLIPBOARD_TOOL = os.environ.get("TARNEL_E2E_CLIPBOARD") or os.path.join(os.path.dirname(PROGRAM_DIR), "tests",
                                                                         "e2e_clipboard")
WORK_DIR = os.environ.get("TARNEL_E2E_WORK") or None
# The sqlite3 shell with the collation of the person table's name columns, which Tarnel's own
# extension gives it; without it the shell cannot read the name index.
SQLITE3 = ["sqlite3", "-cmd", ".load " + os.path.join(PROGRAM_DIR, "libtarnel_collation")]
# Long enough for a loaded CI machine running the unit tests beside us; reached only on failure.
DEADLINE = float(os.environ.get("TARNEL_E2E_DEADLINE", "30"))

TWIPS_PER_PIXEL = 15
MAIN_CLIENT_HEIGHT = 6165 // TWIPS_PER_PIXEL  # the main window's client area, below its menu bar

# Places of the controls the tests use (left, top, width, height in twips, in the window's client
# area), as the windows lay them out.
MAIN = {
    "cboPerson": (1440, 600, 2895, 315),
    "txtContact(1)": (5160, 600, 1695, 285),
    "txtPerson(0)": (1380, 1140, 1032, 288),
    "txtPerson(1)": (2460, 1140, 1875, 285),
    "txtPerson(2)": (1380, 1500, 2955, 615),
    "txtPerson(4)": (1380, 2220, 1512, 288),
    "txtPerson(10)": (5160, 1140, 1695, 285),
    "txtPerson(11)": (5160, 1500, 1695, 285),
    "txtPerson(12)": (5160, 1860, 1695, 285),
    "cboContactType": (5160, 2220, 1695, 315),
    "txtContact(2)": (120, 2820, 6735, 855),
    "grdContacts": (120, 3780, 6735, 1875),
    # An empty part of the window's own surface (between the notes label and the type box).
    "surface": (2400, 2600, 1500, 150),
}
# The toolbar's buttons sit 33 pixels apart (a 24 x 22 image in a tool button), the first one
# 4 pixels in; the placeholders between the groups take no room.
TOOLBAR_KEYS = ["SAVE", "PRINT", "CUT", "COPY", "PASTE", "NEW", "DELETE"]
LOGIN = {
    "txtLogin(1)": (1260, 420, 1215, 315),
    "txtLogin(2)": (1260, 960, 1215, 315),
    "cmdLogin(0)": (360, 1560, 855, 495),
    "cmdLogin(1)": (1440, 1560, 855, 495),
    "cmdLogin(2)": (2640, 1560, 855, 495),
}
PERSON = {
    "cboPerson": (1320, 60, 2712, 288),
    "cmdPerson(0)": (4140, 0, 735, 435),
    "cmdPerson(1)": (4860, 0, 735, 432),
    "cmdPerson(2)": (5580, 0, 735, 432),
    "txtPerson(0)": (1320, 600, 1092, 288),
    "txtPerson(1)": (2460, 600, 1575, 285),
    "txtPerson(2)": (1320, 960, 2715, 615),
    "txtPerson(4)": (1320, 1680, 1872, 288),
    "txtPerson(7)": (5100, 600, 1932, 288),
    "txtPerson(8)": (5100, 960, 1932, 288),
    "txtPerson(10)": (5100, 1680, 1932, 288),
    "txtPerson(13)": (60, 2760, 6972, 972),
}
TODO = {"cmdOK": (1980, 3480, 1575, 375)}
for _k in range(5):
    TODO["txtPriority(%d)" % _k] = (60, 420 + 600 * _k, 372, 288)
    TODO["txtTask(%d)" % _k] = (840, 420 + 600 * _k, 4452, 492)
ABOUT = {"cmdAbout(0)": (4320, 1980, 1410, 330), "cmdAbout(1)": (4320, 2460, 1410, 330)}

MAIN_TITLE = "Tarnel"
LOGIN_TITLE = "Please log in"
NOT_FOUND = "Uneto ime i lozinka nisu nadjeni."


def wait_until(predicate, what, timeout=None, interval=0.03):
    """Polls predicate until it gives a true value, which is returned; fails after the deadline."""
    end = time.monotonic() + (timeout if timeout is not None else DEADLINE)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(interval)


def run(args, env=None, input=None, check=True, timeout=60):
    result = subprocess.run(args, env=env, input=input, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d): %s%s" % (" ".join(args), result.returncode, result.stdout,
                                                       result.stderr))
    return result


# ---- the database file, through the sqlite3 shell -----------------------------------------------

def sql(database, statement, readonly=True, immutable=False):
    """Rows of statement as a list of dicts, read by the sqlite3 shell in a fresh process.
    immutable reads a file that nothing may change (on a read-only file system, where SQLite
    cannot make the shared-memory file a WAL database needs). A ServerDatabase is read through
    psql instead, as its administrator."""
    if isinstance(database, ServerDatabase):
        if not readonly:
            database.execute(statement)
            return []
        return database.rows(statement)
    args = SQLITE3 + ["-bail", "-json"]
    if readonly:
        args.append("-readonly")
    if immutable:
        database = "file:%s?immutable=1" % database
    result = run(args + [database, statement])
    text = result.stdout.strip()
    return json.loads(text) if text else []


def sql_value(database, statement, immutable=False):
    rows = sql(database, statement, immutable=immutable)
    return next(iter(rows[0].values())) if rows else None


def execute(database, statement):
    """Runs a statement that changes the database, as another program would: the sqlite3 shell
    on a file, psql as the administrator on a server."""
    if isinstance(database, ServerDatabase):
        database.execute(statement)
    else:
        run(SQLITE3 + [database, statement])


# ---- a database on a PostgreSQL server, through psql ---------------------------------------------

class Row(dict):
    """A result row whose column names match without regard to case: the server folds the names
    the tests write as the file keeps them (contactDescription) to lower case."""

    def __init__(self, values):
        super().__init__((k.lower(), v) for k, v in values.items())

    def __getitem__(self, key):
        return super().__getitem__(key.lower())

    def get(self, key, default=None):
        return super().get(key.lower(), default)

    def __eq__(self, other):
        if isinstance(other, dict):
            return dict(self) == {k.lower(): v for k, v in other.items()}
        return NotImplemented

    def __ne__(self, other):
        result = self.__eq__(other)
        return result if result is NotImplemented else not result


class PgCluster:
    """A PostgreSQL cluster of scripts/pg-test-cluster: the test command's shared one (TARNEL_PG_ENV)
    or one a test starts for itself (own=True), which it may stop and start again."""

    SCRIPT = os.path.join(SOURCE_DIR, "scripts", "pg-test-cluster")
    # The set-ups beyond a plain cluster: "tls" (TLS only, a CA of its own), "pair" (a primary and
    # a synchronous standby).
    SERVERS_SCRIPT = os.path.join(SOURCE_DIR, "scripts", "pg-test-servers")

    def __init__(self, env_file=None, own_root=None, kind=None):
        self.own = own_root is not None
        self.kind = kind
        if self.own:
            env_file = os.path.join(own_root, "pg-%s.env" % (kind or "cluster"))
            if kind:
                run([self.SERVERS_SCRIPT, kind, env_file], timeout=120)
            else:
                run([self.SCRIPT, "start", env_file], timeout=120)
        self.env_file = env_file or os.environ.get("TARNEL_PG_ENV")
        if not self.env_file or not os.path.exists(self.env_file):
            raise unittest.SkipTest("no test PostgreSQL cluster (TARNEL_PG_ENV)")
        import shlex
        self.settings = {}
        with open(self.env_file) as f:
            for line in f:
                if "=" in line:
                    key, value = line.rstrip("\n").split("=", 1)
                    parts = shlex.split(value)
                    self.settings[key] = parts[0] if parts else ""
        self.host = self.settings["TARNEL_PG_HOST"]
        self.port = self.settings["TARNEL_PG_PORT"]
        # A pooler in front of the server (scripts/pg-test-pooler): the program goes through it,
        # psql and tarnel-admin's set-up to the server.
        self.program_host = self.settings.get("TARNEL_PG_POOLER_HOST") or self.host
        self.program_port = self.settings.get("TARNEL_PG_POOLER_PORT") or self.port
        self.admin = self.settings["TARNEL_PG_ADMIN"]
        self.env = {"PGPASSWORD": self.settings["TARNEL_PG_ADMIN_PASSWORD"], "PGCONNECT_TIMEOUT": "10",
                    "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
        # A TLS cluster: its CA file, checked with the host name (verify-full) by every client.
        self.ca = self.settings.get("TARNEL_PG_SSLROOTCERT")
        self.other_ca = self.settings.get("TARNEL_PG_OTHER_CA")
        if self.ca:
            self.env.update({"PGSSLMODE": "verify-full", "PGSSLROOTCERT": self.ca})
        self.standby_port = self.settings.get("TARNEL_PG_STANDBY_PORT")

    def uri(self, database, user=None):
        uri = "postgresql://%s/%s?host=%s&port=%s" % ((user + "@") if user else "", database, self.host, self.port)
        if self.ca:
            uri += "&sslmode=verify-full&sslrootcert=%s" % self.ca
        return uri

    def program_uri(self, database):
        """The address the program's tarnel.ini names: the pooler's, when there is one."""
        if self.program_host == self.host and self.program_port == self.port:
            return self.uri(database)
        return "postgresql:///%s?host=%s&port=%s" % (database, self.program_host, self.program_port)

    def psql(self, database, statement, check=True):
        return run(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-c", statement,
                    "dbname=%s host=%s port=%s user=%s" % (database, self.host, self.port, self.admin)],
                   env=self.env, check=check)

    def halt(self):
        run([self.SCRIPT, "halt", self.env_file], timeout=120)

    def crash_primary(self):
        """A pair's primary stops at once, as a machine that died (pg_ctl -m immediate)."""
        run([self.SERVERS_SCRIPT, "crash-primary", self.env_file], timeout=120)

    def promote(self):
        """A pair's standby becomes the primary; from here on this object reaches it."""
        run([self.SERVERS_SCRIPT, "promote", self.env_file], timeout=120)
        self.port = self.standby_port

    def resume(self):
        run([self.SCRIPT, "resume", self.env_file], timeout=120)

    def stop(self):
        if self.own:
            run([self.SERVERS_SCRIPT if self.kind else self.SCRIPT, "stop", self.env_file], timeout=120, check=False)


class ServerDatabase:
    """A contact database on a test server, made as an administrator makes one: createdb, then
    tarnel-admin init and add-user. Role names are the whole server's, so each user's role gets
    this database's suffix: user("Ana") is what a user types for the user called ana here."""

    def __init__(self, cluster):
        import random
        import string
        self.cluster = cluster
        self.suffix = "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(8))
        self.name = "e2e_%d_%s" % (os.getpid(), self.suffix)
        self.roles = []
        cluster.psql("postgres", "CREATE DATABASE %s TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' "
                                 "LC_CTYPE 'C'" % self.name)
        self.admin_uri = cluster.uri(self.name, cluster.admin)
        self.uri = cluster.program_uri(self.name)
        self.admin("init", self.admin_uri)

    def admin(self, *args, input=None, check=True):
        return run([os.path.join(PROGRAM_DIR, "tarnel-admin")] + list(args), input=input, check=check,
                   env=self.cluster.env)

    def moved_to_standby(self):
        """After the cluster's promote: the administrator's address names the new primary."""
        self.admin_uri = self.cluster.uri(self.name, self.cluster.admin)
        self.uri = self.cluster.uri(self.name)

    def user(self, name):
        """The login name of the user called name in this database, in the case name is given."""
        suffix = "_" + self.suffix
        return name + (suffix.upper() if name.isupper() else suffix)

    def add_user(self, name, password):
        self.admin("add-user", self.admin_uri, self.user(name), input=password + "\n")
        self.roles.append(self.user(name).upper())

    def rows(self, statement):
        text = self.cluster.psql(self.name, "SELECT coalesce(json_agg(t), '[]') FROM (%s) t" % statement).stdout
        return [Row(r) for r in json.loads(text.strip() or "[]")]

    def execute(self, statement):
        self.cluster.psql(self.name, statement)

    def integrity(self):
        result = self.cluster.psql(self.name, "CREATE EXTENSION IF NOT EXISTS amcheck; "
                                              "SELECT count(bt_index_check(i.indexrelid, true)) FROM pg_index i "
                                              "JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a ON a.oid = c.relam "
                                              "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                              "WHERE a.amname = 'btree' AND n.nspname = 'public'", check=False)
        if result.returncode != 0 or int(result.stdout.split()[-1]) == 0:
            return result.stdout + result.stderr
        result = self.admin("check", self.admin_uri, check=False)
        return "ok" if result.returncode == 0 else result.stdout + result.stderr

    def drop(self):
        self.cluster.psql("postgres", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.name, check=False)
        for role in self.roles:
            self.cluster.psql("postgres", 'DROP ROLE IF EXISTS "%s"' % role, check=False)
        self.cluster.psql("postgres", "DROP ROLE IF EXISTS tarnel_users_%s" % self.name, check=False)

    def __str__(self):
        return self.uri


def integrity(database, immutable=False):
    """SQLite's integrity_check of a file ("ok"); on a server, the server's own check of every
    index of the tables against its table (amcheck) and tarnel-admin check, "ok" when neither
    finds anything wrong."""
    if isinstance(database, ServerDatabase):
        return database.integrity()
    return _file_integrity(database, immutable)


def _file_integrity(database, immutable=False):
    return sql_value(database, "PRAGMA integrity_check", immutable=immutable)


def file_digest(path):
    import hashlib
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# ---- closing a window as its close box does -----------------------------------------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _send_client_message(display, window, message_type, data, to_root=False):
    """Sends a ClientMessage about window, of message_type with data (32-bit items, each an
    atom's name or a number), to the window itself or, as a request to the window manager, to
    the root window."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    handle = xlib.XOpenDisplay(display.encode())
    if not handle:
        raise AssertionError("cannot open display %s" % display)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(handle, message_type, 0)
        event.xclient.format = 32
        for i, item in enumerate(data):
            event.xclient.data[i] = xlib.XInternAtom(handle, item, 0) if isinstance(item, bytes) else item
        if to_root:
            mask = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
            xlib.XSendEvent(handle, xlib.XDefaultRootWindow(handle), 0, mask, ctypes.byref(event))
        else:
            xlib.XSendEvent(handle, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(handle)
    finally:
        xlib.XCloseDisplay(handle)


def send_delete_window(display, window):
    """Sends WM_DELETE_WINDOW to window: what a window manager does when its close box is pressed."""
    _send_client_message(display, window, b"WM_PROTOCOLS", [b"WM_DELETE_WINDOW", 0])  # 0: CurrentTime


def request_maximise(display, window):
    """Asks the window manager to maximise the window, as its maximise button or a double click
    on the title bar would (_NET_WM_STATE, add both maximised states)."""
    _send_client_message(display, window, b"_NET_WM_STATE",
                         [1, b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ", 1],
                         to_root=True)  # 1: _NET_WM_STATE_ADD; 1: a normal application asks


# ---- the session bus, and the accessibility tree on it ----------------------------------------

def _read_line(fd, what, process, log_path):
    """The first line a starting daemon writes to fd: its display number or bus address."""
    data = b""
    end = time.monotonic() + DEADLINE
    with os.fdopen(fd, "rb", buffering=0) as pipe:
        while not data.endswith(b"\n"):
            remaining = end - time.monotonic()
            if remaining <= 0 or process.poll() is not None:
                break
            ready, _, _ = select.select([pipe], [], [], remaining)
            if ready:
                chunk = pipe.read(256)
                if not chunk:
                    break
                data += chunk
    if not data.strip():
        raise AssertionError("%s did not start; see %s" % (what, log_path))
    return data.decode().strip()


class SessionBus:
    """A private D-Bus session bus. Qt's accessibility bridge finds the accessibility bus through
    it; the bus starts that bus and its registry when first asked (from Debian's at-spi2-core)."""

    def __init__(self, log_path, env):
        # The services the bus starts get this environment: the session's own home and runtime
        # folder keep their sockets apart from other sessions'.
        read_end, write_end = os.pipe()
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % write_end],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            env=env)
        os.close(write_end)
        try:
            self.address = _read_line(read_end, "dbus-daemon", self.process, log_path)
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


def _have_dbus_module():
    try:
        import dbus  # noqa: F401
        return True
    except ImportError:
        return False


def accessible_applications(bus_address):
    """Every accessible application's tree (see a11y.py), in this Python when it has the dbus
    module, else through Debian's python3, which has it from python3-dbus."""
    if _have_dbus_module():
        import a11y
        return a11y.applications(session_address=bus_address)
    interpreter = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"
    result = run([interpreter, os.path.join(HERE, "a11y.py")],
                 env={"DBUS_SESSION_BUS_ADDRESS": bus_address, "PATH": os.environ.get("PATH", "")})
    return json.loads(result.stdout)


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


ALERT_ROLES = ("alert", "alert message")


# ---- the X server and the desktop tools ---------------------------------------------------------

class XServer:
    """A private Xvfb server on a free display number (Xvfb picks it and reports it when ready)."""

    def __init__(self, log_path, size="1280x1024x24"):
        read_end, write_end = os.pipe()
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        os.close(write_end)
        try:
            number = _read_line(read_end, "Xvfb", self.process, log_path)
        except AssertionError:
            self.stop()
            raise
        self.display = ":" + number
        self.env = {"DISPLAY": self.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()

    def tool(self, *args, check=True):
        return run(list(args), env=self.env, check=check, timeout=30)

    def search(self, pid=None, name=None, visible=True):
        args = ["xdotool", "search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", name if name is not None else ""]
        result = self.tool(*args, check=False)
        return [int(line) for line in result.stdout.split()]

    def title(self, window):
        result = self.tool("xdotool", "getwindowname", str(window), check=False)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def window_type(self, window):
        """The window's kind from its first _NET_WM_WINDOW_TYPE: "normal", "dialog", "splash"..."""
        text = self.tool("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE", check=False).stdout
        if "=" not in text:
            return "other"
        first = text.split("=", 1)[1].split(",")[0].strip()
        return first.replace("_NET_WM_WINDOW_TYPE_", "").lower()

    def override_redirect(self, window):
        """Whether the window bypasses window management: Qt's pop-up lists and menus do."""
        text = self.tool("xwininfo", "-id", str(window), check=False).stdout
        return "Override Redirect State: yes" in text

    def geometry(self, window):
        """The window's own area on the screen: left, top, width, height (its frame not counted).
        xwininfo gives it right under a window manager too, where xdotool adds the frame's
        offset once more."""
        text = self.tool("xwininfo", "-id", str(window)).stdout
        values = {}
        for key, label in (("X", "Absolute upper-left X:"), ("Y", "Absolute upper-left Y:"),
                           ("WIDTH", "Width:"), ("HEIGHT", "Height:")):
            line = next(line for line in text.splitlines() if line.strip().startswith(label))
            values[key] = int(line.split(":", 1)[1])
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def frame_extents(self, window):
        """left, right, top, bottom of the frame a window manager put around the window."""
        text = self.tool("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False).stdout
        if "=" not in text:
            return 0, 0, 0, 0
        return tuple(int(v) for v in text.split("=", 1)[1].split(","))

    def outer_geometry(self, window):
        """The window with its frame: left, top, width, height."""
        x, y, width, height = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, width + left + right, height + top + bottom

    def screen_size(self):
        text = self.tool("xwininfo", "-root").stdout
        width = next(int(l.split(":", 1)[1]) for l in text.splitlines() if l.strip().startswith("Width:"))
        height = next(int(l.split(":", 1)[1]) for l in text.splitlines() if l.strip().startswith("Height:"))
        return width, height

    def atoms(self, window, name):
        """The atoms of a window's property (its _NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS...)."""
        text = self.tool("xprop", "-id", str(window), name, check=False).stdout
        if "=" not in text:
            return []
        return [a.strip() for a in text.split("=", 1)[1].split(",") if a.strip()]

    def stacking(self):
        """The managed windows from the bottom to the top, as the window manager stacks them."""
        text = self.tool("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False).stdout
        if "#" not in text:
            return []
        return [int(v, 16) for v in text.split("#", 1)[1].replace(" ", "").split(",") if v]

    def focused(self):
        result = self.tool("xdotool", "getwindowfocus", check=False)
        return int(result.stdout.strip()) if result.returncode == 0 and result.stdout.strip() else None

    def key(self, *keys):
        self.tool("xdotool", "key", "--delay", "15", *keys)

    def type(self, text):
        # One xdotool call per line: a line break is typed as Return (or what the caller chooses).
        self.tool("xdotool", "type", "--delay", "8", "--", text)

    def click(self, x, y, button=1):
        self.tool("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def clipboard(self):
        return self.tool(CLIPBOARD_TOOL).stdout

    def screenshot(self, window, path):
        self.tool("import", "-window", str(window), path)


# ---- the program ---------------------------------------------------------------------------------

class ProgramFolder:
    """A folder holding the program as installed: the executable, its to-do library and the help
    file, beside which the program looks for tarnel.mdb."""

    def __init__(self, path):
        self.path = path
        os.makedirs(path, exist_ok=True)
        for name in sorted(os.listdir(PROGRAM_DIR)):
            source = os.path.join(PROGRAM_DIR, name)
            if name == "tarnel" or name == "Tarnel.hlp" or name.startswith("libtarnel_todolist.so"):
                # A copy, not a link: the program finds its folder through its own executable.
                shutil.copyfile(source, os.path.join(path, name), follow_symlinks=True)
                shutil.copymode(source, os.path.join(path, name))
        self.database = os.path.join(path, "tarnel.mdb")

    @staticmethod
    def admin(*args, input=None, check=True):
        return run([os.path.join(PROGRAM_DIR, "tarnel-admin")] + list(args), input=input, check=check)

    def user(self, name):
        """What a user types to log in as the user called name."""
        return self.database.user(name) if isinstance(self.database, ServerDatabase) else name

    def use_server(self, database):
        """Makes the program open a database on a server: tarnel.ini in the program folder names it."""
        self.database = database
        with open(os.path.join(self.path, "tarnel.ini"), "w") as f:
            f.write("[Database]\nConnection=%s\n" % database.uri)

    def create_server_database(self, cluster, users=(("ana", "tajna1"),), persons_csv=None):
        database = ServerDatabase(cluster)
        self.use_server(database)
        for name, password in users:
            database.add_user(name, password)
        if persons_csv:
            user, rows = persons_csv
            csv_path = write_persons_csv(os.path.join(self.path, "persons.csv"), rows)
            database.admin("import-csv", database.admin_uri, database.user(user), csv_path)
            os.remove(csv_path)
        return database

    def create_database(self, users=(("ana", "tajna1"),), demo_user=None, persons_csv=None):
        self.admin("init", self.database)
        for name, password in users:
            self.admin("add-user", self.database, name, input=password + "\n")
        if demo_user:
            self.admin("demo", self.database, demo_user)
        if persons_csv:
            user, rows = persons_csv
            csv_path = write_persons_csv(self.database + ".persons.csv", rows)
            self.admin("import-csv", self.database, user, csv_path)
            os.remove(csv_path)
        return self.database


def write_persons_csv(path, rows):
    """A CSV file of persons, as tarnel-admin import-csv reads it."""
    columns = ["FirstName", "LastName", "Address", "City", "State", "ZipCode", "Company", "Title",
               "Department", "Phone", "FAX", "EMail", "Notes"]
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(",".join(columns) + "\r\n")
        for row in rows:
            f.write(",".join('"%s"' % row.get(c, "").replace('"', '""') for c in columns) + "\r\n")
    return path


class Window:
    def __init__(self, program, window_id, layout=None, client_height=None):
        self.program = program
        self.x = program.session.x
        self.id = window_id
        self.layout = layout or {}
        self.client_height = client_height

    def title(self):
        return self.x.title(self.id)

    def visible(self):
        return self.id in self.x.search(pid=self.program.pid)

    def client_origin(self):
        left, top, width, height = self.x.geometry(self.id)
        if self.client_height is not None:
            top += height - self.client_height  # below the menu bar
        return left, top

    def point(self, name):
        left, top, width, height = self.layout[name]
        x0, y0 = self.client_origin()
        return (x0 + round((left + width / 2) / TWIPS_PER_PIXEL), y0 + round((top + height / 2) / TWIPS_PER_PIXEL))

    def focus(self):
        self.x.tool("xdotool", "windowfocus", "--sync", str(self.id))

    def click(self, name, button=1):
        self.x.click(*self.point(name), button=button)

    def popups(self):
        """This program's visible pop-up windows: drop-down lists and menus."""
        return {w for w in self.x.search(pid=self.program.pid) if self.x.override_redirect(w)}

    def open_popup(self, action):
        """Runs action (a click or a key that opens a list or a menu) and waits until the pop-up
        is on the screen, so that the keys that follow go to it."""
        before = self.popups()
        action()
        return wait_until(lambda: self.popups() - before, "a pop-up list or menu to open")

    def choose(self, selector, index):
        """Opens a drop-down list with the mouse and picks its index-th item with the keys (the
        list opens on its first item)."""
        self.open_popup(lambda: self.click(selector))
        self.x.key(*(["Down"] * index + ["Return"]))

    def menu(self, menu_key, item_key):
        """Opens a menu of the menu bar with its Alt key and picks an item by its access key."""
        self.focus()
        self.open_popup(lambda: self.x.key("alt+" + menu_key))
        self.x.key(item_key)

    def click_toolbar(self, key):
        x0, y0 = self.client_origin()
        self.x.click(x0 + 4 + 33 * TOOLBAR_KEYS.index(key) + 16, y0 + 16)

    def key(self, *keys):
        self.focus()
        self.x.key(*keys)

    def type(self, text):
        self.focus()
        self.x.type(text)

    def fill(self, name, text):
        """Clicks into a text box, selects what it holds and types text over it."""
        self.click(name)
        self.x.key("ctrl+a")
        if text:
            self.x.type(text)
        else:
            self.x.key("BackSpace")

    def read(self, name):
        """The text of a text box, as Edit, Copy puts it on the clipboard."""
        self.click(name)
        self.x.key("ctrl+a", "ctrl+c")
        return self.x.clipboard()

    def texts(self):
        """The texts of the window's text boxes in the order the window made them, as the
        accessibility bus gives them (also empty ones, which the clipboard cannot show)."""
        title = self.title()

        def read():
            app = self.program.accessible()
            for node in app["children"] if app else []:  # the program's top-level windows
                if node["name"] == title and "showing" in node["states"]:
                    return [n.get("text", "") for n in walk(node) if n["role"] in ("text", "password text")]
            return None
        return wait_until(read, "the texts of window %r" % title)

    def close(self):
        send_delete_window(self.x.display, self.id)

    def wait_gone(self, timeout=None):
        wait_until(lambda: not self.visible(), "window %r to close" % self.layout_name(), timeout)

    def layout_name(self):
        return self.title()

    def screenshot(self, path):
        self.x.screenshot(self.id, path)


class MessageBox(Window):
    def text(self):
        """The box's text, as the accessibility bus gives it: the labels of the message box."""
        def read():
            app = self.program.accessible()
            if not app:
                return None
            for node in walk(app):
                if node["role"] in ALERT_ROLES and node["name"] == self.title():
                    labels = [child["name"] for child in walk(node) if child["role"] == "label" and child["name"]]
                    if labels:
                        return "\n".join(labels)
            return None
        return wait_until(read, "the message box's text on the accessibility bus")

    def ok(self):
        self.key("Return")
        self.wait_gone()


class Tarnel:
    """One running tarnel process."""

    def __init__(self, session, folder, cwd=None, name="tarnel"):
        self.session = session
        self.folder = folder
        self.cwd = cwd or folder.path
        self.log_path = os.path.join(session.root, "%s-%d.log" % (name, len(session.programs)))
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen([os.path.join(folder.path, "tarnel")], cwd=self.cwd, env=session.env,
                                        stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        session.programs.append(self)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def running(self):
        return self.process.poll() is None

    def accessible(self):
        """This program's accessibility tree, or None before it has registered."""
        for app in accessible_applications(self.session.bus.address):
            if app.get("pid") == self.pid:
                return app
        return None

    def windows(self):
        return [(w, self.session.x.title(w)) for w in self.session.x.search(pid=self.pid)]

    def find(self, title, kind=None):
        for window_id in self.session.x.search(pid=self.pid, name="^%s$" % _regex(title)):
            if self.session.x.title(window_id) == title and (kind is None or self.session.x.window_type(window_id) == kind):
                return window_id
        return None

    def wait_window(self, title, kind=None, timeout=None, cls=Window, **kwargs):
        def found():
            if not self.running():
                raise AssertionError("tarnel ended (status %s) while waiting for window %r; its output:\n%s"
                                     % (self.process.returncode, title, self.log()))
            return self.find(title, kind)
        window = cls(self, wait_until(found, "window %r" % title, timeout), **kwargs)
        if self.session.wm:
            self._wait_settled(window.id)
        return window

    def _wait_settled(self, window_id):
        """Under a window manager a window is framed after it appears, and centred again then:
        clicks wait until it has its frame and stays in place."""
        last = [None]

        def settled():
            x = self.session.x
            if x.frame_extents(window_id) == (0, 0, 0, 0) and x.window_type(window_id) != "splash":
                return False
            place = x.geometry(window_id)
            steady = place == last[0]
            last[0] = place
            return steady
        wait_until(settled, "window %d framed and in place" % window_id, interval=0.1)

    def message_box(self, timeout=None):
        return self.wait_window(MAIN_TITLE, kind="dialog", timeout=timeout, cls=MessageBox)

    def message_boxes(self):
        return [w for w, title in self.windows() if title == MAIN_TITLE and self.session.x.window_type(w) == "dialog"]

    def login_window(self):
        login = self.wait_window(LOGIN_TITLE, layout=LOGIN)
        if self.session.wm:
            # A window manager keeps the splash window above the login dialog, which it covers,
            # until it closes itself.
            wait_until(lambda: not any(self.session.x.window_type(w) == "splash" for w, _ in self.windows()),
                       "the splash window to close")
        return login

    def main_window(self):
        return self.wait_window(MAIN_TITLE, kind="normal", layout=MAIN, client_height=MAIN_CLIENT_HEIGHT)

    def log_in(self, name="ana", password="tajna1"):
        """Types the name and the password into the login dialog and presses Enter; returns the
        main window. name is the user's name in the test (on a server, its role has a suffix)."""
        name = self.folder.user(name)
        login = self.login_window()
        login.click("txtLogin(1)")
        self.session.x.type(name)
        self.session.x.key("Tab")
        self.session.x.type(password)
        self.session.x.key("Return")
        return self.main_window()

    def wait_exit(self, timeout=None):
        def ended():
            return self.process.poll() is not None
        wait_until(ended, "tarnel to end", timeout)
        return self.process.returncode

    def kill(self, sig=signal.SIGKILL):
        if self.running():
            os.kill(self.pid, sig)
        return self.process.wait(DEADLINE)

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        self._log.close()


def _regex(text):
    import re
    return re.escape(text)


class WindowManager:
    """openbox on the session's X server, with its own configuration: the window cases run under
    it as a desktop would show them, frames and stacking included."""

    def __init__(self, x, root, env):
        self._log = open(os.path.join(root, "openbox.log"), "wb")
        config = os.path.join(root, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(OPENBOX_CONFIG)
        self.process = subprocess.Popen(["openbox", "--sm-disable", "--config-file", config], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        try:
            wait_until(lambda: self.process.poll() is not None or "window id" in x.tool(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout, "openbox to start")
            if self.process.poll() is not None:
                raise AssertionError("openbox did not start; see %s" % self._log.name)
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


# openbox's defaults, made explicit where the cases depend on them: new windows get the focus,
# a window keeps the place it asks for, the title bar shows its label and the close button.
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <desktops><number>1</number></desktops>
</openbox_config>
"""


class Session:
    """A test's world: an X server (with a window manager when asked), a home and temporary
    program folders."""

    def __init__(self, name="e2e", window_manager=False):
        if WORK_DIR:
            os.makedirs(WORK_DIR, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="tarnel-%s-" % name, dir=WORK_DIR)
        self.home = os.path.join(self.root, "home")
        self.env = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            # Qt's accessibility bridge is on only when an assistive tool asks; the tests are one.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        }
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.programs = []
        self.cleanups = []
        self.x = XServer(os.path.join(self.root, "xvfb.log"))
        self.env.update(self.x.env)
        self.wm = None
        if window_manager:
            try:
                self.wm = WindowManager(self.x, self.root, dict(self.env))
            except AssertionError:
                self.x.stop()
                raise
        try:
            self.bus = SessionBus(os.path.join(self.root, "dbus.log"), dict(self.env))
        except AssertionError:
            if self.wm:
                self.wm.stop()
            self.x.stop()
            raise
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        # Asking once starts the accessibility bus and its registry, so that every program
        # started later finds them up and registers at its start.
        try:
            accessible_applications(self.bus.address)
        except AssertionError:
            self.bus.stop()
            if self.wm:
                self.wm.stop()
            self.x.stop()
            raise

    def folder(self, name="program"):
        return ProgramFolder(os.path.join(self.root, name))

    def start(self, folder, cwd=None):
        return Tarnel(self, folder, cwd)

    def profile_ini(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "tarnel", "win.ini")

    def todo_file(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "tarnel", "todo.json")

    def close(self, keep=False):
        for program in self.programs:
            program.stop()
        for cleanup in reversed(self.cleanups):
            with contextlib.suppress(Exception):
                cleanup()
        self.bus.stop()
        if self.wm:
            self.wm.stop()
        self.x.stop()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


class E2ETestCase(unittest.TestCase):
    """Gives each test a fresh Session; keeps its folder (logs, files) when the test failed."""

    # Whether the case runs under a window manager (openbox) rather than on a bare X server.
    WINDOW_MANAGER = False
    # The database engine of the programs the case makes: "file" (tarnel.mdb beside the program)
    # or "server" (a database on the test command's PostgreSQL cluster, named by tarnel.ini).
    ENGINE = "file"

    def setUp(self):
        self.session = Session(self.id().rsplit(".", 1)[-1], window_manager=self.WINDOW_MANAGER)
        self.x = self.session.x
        self._outcome_failed = False

    def tearDown(self):
        failed = self._failed()
        if failed:
            for program in self.session.programs:
                print("\n--- output of tarnel pid %d ---\n%s" % (program.pid, program.log()))
            print("kept: %s" % self.session.root)
        self.session.close(keep=failed)

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is None:
            return False
        result = getattr(outcome, "result", None)
        if result is not None:
            for test, _ in list(result.errors) + list(result.failures):
                if test is self:
                    return True
        return not getattr(outcome, "success", True)

    def new_program(self, name="program", **database):
        folder = self.session.folder(name)
        if self.ENGINE == "server":
            database.pop("demo_user", None)
            created = folder.create_server_database(self.cluster(), **database)
            self.session.cleanups.append(created.drop)
        else:
            folder.create_database(**database)
        return folder

    def cluster(self):
        if not hasattr(self, "_cluster"):
            self._cluster = PgCluster()
        return self._cluster

    def assertNoMessageBox(self, program):
        self.assertEqual(program.message_boxes(), [], "a message box titled %r is up" % MAIN_TITLE)

    def exit_by_menu(self, program, main):
        """File, Exit: the program ends with status 0 and leaves no window."""
        main.menu("f", "x")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.x.search(pid=program.pid), [])
