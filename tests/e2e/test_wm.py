"""The window cases again under a real window manager (openbox): windows centred with their
frames, the splash window above the login dialog, fixed windows that cannot be resized or
maximised, and the close box in the frame."""

import os
import select
import subprocess
import time

import test_user

from tarnel_e2e import ABOUT, E2ETestCase, LOGIN, LOGIN_TITLE, NOT_FOUND, PERSON, TODO, request_maximise, wait_until

ABOUT_TITLE = "About Tarnel"
BOOK_TITLE = "Address Book"
TODO_TITLE = "To Do List"


class WindowManagerTests(E2ETestCase):
    WINDOW_MANAGER = True

    def centred(self, window):
        """The offsets of the window's outer rectangle (frame included) from the screen's middle."""
        left, top, width, height = self.x.outer_geometry(window.id)
        screen_width, screen_height = self.x.screen_size()
        return left - (screen_width - width) / 2, top - (screen_height - height) / 2

    def assertCentred(self, window, framed=True):
        # The window is centred again once the manager has framed it: wait for that.
        def done():
            if framed and self.x.frame_extents(window.id) == (0, 0, 0, 0):
                return False
            dx, dy = self.centred(window)
            return abs(dx) <= 1 and abs(dy) <= 1
        try:
            wait_until(done, "window %r centred with its frame" % window.title(), timeout=5)
        except AssertionError:
            self.fail("window %r is off the middle by %r with frame %r"
                      % (window.title(), self.centred(window), self.x.frame_extents(window.id)))

    def assertFixed(self, window):
        actions = self.x.atoms(window.id, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        for refused in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"):
            self.assertNotIn(refused, actions, "%r allows %s" % (window.title(), refused))
        before = self.x.geometry(window.id)
        request_maximise(self.x.display, window.id)
        self.x.tool("xdotool", "windowsize", str(window.id), "900", "700")
        time.sleep(0.3)  # the requests are refused by doing nothing: give them time to do harm
        self.assertEqual(self.x.geometry(window.id)[2:], before[2:], "%r changed its size" % window.title())
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED_VERT", self.x.atoms(window.id, "_NET_WM_STATE"))

    def assertNotMinimised(self, window):
        """A dialog has no task-bar entry to bring it back once minimised: it asks the window
        manager for no minimise box (the Motif hints), and one that minimises it all the same
        (openbox offers it to every dialog) finds it back on the screen at once."""
        text = self.x.tool("xprop", "-id", str(window.id), "_MOTIF_WM_HINTS").stdout
        flags, functions, decorations = (int(v, 0) for v in text.split("=", 1)[1].split(",")[:3])
        self.assertTrue(flags & 1, "no Motif functions: %r" % text)  # MWM_HINTS_FUNCTIONS
        self.assertFalse(functions & 8, "the Motif hints ask for minimising: %r" % text)  # MWM_FUNC_MINIMIZE
        self.assertFalse(decorations & 0x20, "the Motif hints ask for a minimise box: %r" % text)
        minimised = False
        # Each change of the window's state as it happens: minimised, then shown again.
        spy = subprocess.Popen(["xprop", "-id", str(window.id), "-spy", "_NET_WM_STATE"], env=self.x.env,
                               stdout=subprocess.PIPE)
        try:
            output = b""
            lines = []
            deadline = time.monotonic() + 10
            # xprop reads the property as each change arrives: by then the window may be back
            # already, so the hidden state itself need not be seen; any change after the request
            # is the window manager's answer to it.
            while not (len(lines) >= 2 and b"_NET_WM_STATE_HIDDEN" not in lines[-1]):
                ready, _, _ = select.select([spy.stdout], [], [], max(0, deadline - time.monotonic()))
                self.assertTrue(ready, "%r not back on the screen after minimising: %r" % (window.title(), lines))
                chunk = os.read(spy.stdout.fileno(), 4096)
                self.assertTrue(chunk, "xprop ended: %r" % lines)
                output += chunk
                lines = output.split(b"\n")[:-1]
                if lines and not minimised:
                    # The state before: shown. Now the window manager is asked to minimise it.
                    self.assertNotIn(b"_NET_WM_STATE_HIDDEN", lines[0])
                    self.x.tool("xdotool", "windowminimize", str(window.id))
                    minimised = True
        finally:
            spy.kill()
            spy.wait()
        self.assertIn(window.id, self.x.search(pid=window.program.pid))

    def click_close_box(self, window):
        """Presses the close button at the right end of the window's title bar."""
        left, top, width, height = self.x.outer_geometry(window.id)
        frame_left, frame_right, frame_top, _ = self.x.frame_extents(window.id)
        self.x.click(left + width - frame_right - 9, top + frame_top // 2)

    def test_windows_centred_with_their_frames_and_fixed(self):
        folder = self.new_program()
        program = self.session.start(folder)
        login = program.login_window()
        self.assertCentred(login)
        self.assertFixed(login)
        self.assertNotMinimised(login)
        main = program.log_in()
        self.assertCentred(main)
        self.assertFixed(main)

        main.menu("h", "a")  # Help, About
        about = program.wait_window(ABOUT_TITLE, layout=ABOUT)
        self.assertCentred(about)
        self.assertFixed(about)
        self.click_close_box(about)
        about.wait_gone()

        main.menu("v", "a")  # View, Address Book
        book = program.wait_window(BOOK_TITLE, layout=PERSON)
        self.assertCentred(book)
        self.assertFixed(book)
        self.click_close_box(book)
        book.wait_gone()

        main.menu("v", "t")  # View, To Do List: placed by the design, not centred
        todo = program.wait_window(TODO_TITLE, layout=TODO)
        self.assertFixed(todo)
        self.click_close_box(todo)
        todo.wait_gone()

        # The main window's close box ends the program as File, Exit does.
        self.click_close_box(main)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.x.search(name="."), [])

    def test_splash_stays_above_the_login_dialog(self):
        folder = self.new_program()
        program = self.session.start(folder)
        login = program.wait_window(LOGIN_TITLE, layout=LOGIN)  # the splash still up
        splashes = [w for w, _ in program.windows() if self.x.window_type(w) == "splash"]
        if not splashes:
            self.skipTest("the splash window closed before the login dialog was up (a slow machine)")
        splash = splashes[0]
        self.assertIn("_NET_WM_STATE_ABOVE", self.x.atoms(splash, "_NET_WM_STATE"))
        seen = False
        while splash in self.x.search(pid=program.pid):
            order = self.x.stacking()
            if splash in order and login.id in order:
                seen = True
                self.assertGreater(order.index(splash), order.index(login.id), "the login dialog covers the splash")
            time.sleep(0.05)
        self.assertTrue(seen)
        # The login dialog's close box is one more try with what the last OK stored (nothing
        # yet): the user is told it was not found and the dialog comes back; Izlaz ends.
        self.assertCentred(login)
        self.click_close_box(login)
        box = program.message_box()
        self.assertEqual(box.text(), NOT_FOUND)
        box.ok()
        login = program.login_window()
        login.click("cmdLogin(1)")
        self.assertEqual(program.wait_exit(), 0)


# The user's window cases once more, each under the window manager.
class LoginTestsUnderWindowManager(test_user.LoginTests):
    WINDOW_MANAGER = True


class MainWindowTestsUnderWindowManager(test_user.MainWindowTests):
    WINDOW_MANAGER = True


class AddressBookTestsUnderWindowManager(test_user.AddressBookTests):
    WINDOW_MANAGER = True


class ToDoTestsUnderWindowManager(test_user.ToDoTests):
    WINDOW_MANAGER = True


class AboutTestsUnderWindowManager(test_user.AboutTests):
    WINDOW_MANAGER = True
