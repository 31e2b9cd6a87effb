#!/usr/bin/env python3
"""vistrel_set_title on photos with and without a title: every photo whose title can be
set gets it, as XMP's language alternative, and the program says (exit 1) when it could
not set it, leaving the photo as it was. Saves of a photo written in place take turns,
for a bounded time, and read the photo within their turn.

Usage: set_title_test.py VISTREL_SET_TITLE CJPEG SAVE_FAULTS [PRELOAD_FIRST]
SAVE_FAULTS is the library preloaded to meet a save at a step (save_faults.c);
PRELOAD_FIRST, where given, a library to preload before it (a sanitizer's runtime).
"""

import fcntl
import os
import pwd
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SET_TITLE, CJPEG, SAVE_FAULTS = sys.argv[1], sys.argv[2], sys.argv[3]
PRELOAD = ":".join(p for p in (sys.argv[4] if len(sys.argv) > 4 else "", SAVE_FAULTS) if p)
DC_TITLE_ITEM = b'<rdf:li xml:lang="x-default">%s</rdf:li>'


def plain_jpeg(folder):
    """A 16x16 JPEG as cjpeg writes it: no XMP at all."""
    ppm = os.path.join(folder, "in.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 16 16 255\n" + b"".join(bytes((x * 16, y * 16, 128)) for y in range(16) for x in range(16)))
    return subprocess.run([CJPEG, ppm], check=True, capture_output=True).stdout


def with_xmp(jpeg, description):
    """`jpeg` with a standard XMP packet whose description holds `description`, in an APP1
    segment after the JFIF one."""
    packet = ("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
              "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
              "xmlns:dc='http://purl.org/dc/elements/1.1/'>%s</rdf:Description></rdf:RDF></x:xmpmeta>"
              % description).encode()
    payload = b"http://ns.adobe.com/xap/1.0/\0" + packet
    segment = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
    app0_end = 4 + struct.unpack(">H", jpeg[4:6])[0]  # SOI, then APP0 with its length
    return jpeg[:app0_end] + segment + jpeg[app0_end:]


class SetTitleTest(unittest.TestCase):
    def test_titles(self):
        cases = [
            # what, the photo's XMP description (None: no XMP), the title, status, a title follows
            ("a plain JPEG", None, "New title", 0, True),
            ("a photo with other properties", "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>",
             "New title", 0, True),
            ("a photo with a title",
             "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></dc:title>", "New title",
             0, True),
            ("a title that is a struct",
             "<dc:title rdf:parseType='Resource'><dc:description>D</dc:description></dc:title>", "New title",
             1, False),
            ("an empty title", None, "", 1, False),
        ]
        with tempfile.TemporaryDirectory() as top:
            plain = plain_jpeg(top)
            for what, description, title, status, titled in cases:
                with self.subTest(what):
                    photo = os.path.join(top, "photo.jpg")
                    before = plain if description is None else with_xmp(plain, description)
                    with open(photo, "wb") as f:
                        f.write(before)
                    inode = os.stat(photo).st_ino
                    result = subprocess.run([SET_TITLE, photo, title], capture_output=True,
                                            timeout=60)
                    with open(photo, "rb") as f:
                        after = f.read()
                    self.assertEqual(result.returncode, status, result.stderr.decode(errors="replace"))
                    self.assertEqual(DC_TITLE_ITEM % b"New title" in after, titled)
                    self.assertNotIn(b">Old<", after)
                    self.assertTrue(after.startswith(b"\xff\xd8") and after.endswith(b"\xff\xd9"))
                    # The image data stays as it was.
                    self.assertEqual(after[after.index(b"\xff\xda"):], before[before.index(b"\xff\xda"):])
                    if not titled:
                        # A failed edit leaves the photo as it was: the same file, byte for byte.
                        self.assertIn(b"could not be set", result.stderr)
                        self.assertEqual((after, os.stat(photo).st_ino), (before, inode))


def opened_for_writing(pid, path):
    """Whether the process `pid` holds the file at `path` open for writing."""
    wanted = os.stat(path)
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            st = os.stat("/proc/%d/fd/%s" % (pid, fd))
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                flags = int(next(line for line in f if line.startswith("flags:")).split()[1], 8)
        except (OSError, StopIteration, ValueError):
            continue
        if (st.st_dev, st.st_ino) == (wanted.st_dev, wanted.st_ino) and flags & os.O_ACCMODE != os.O_RDONLY:
            return True
    return False


def wait_until(condition, what):
    """Waits for `condition` (a minute at most: a hang guard, not a timing)."""
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never happened: " + what)
        time.sleep(0.01)


class TurnTest(unittest.TestCase):
    """A photo with a second name is written in place: saves of it take turns."""

    def setUp(self):
        self._top = tempfile.TemporaryDirectory()
        self.top = self._top.name
        os.chmod(self.top, 0o755)
        self.plain = plain_jpeg(self.top)
        self.photo = os.path.join(self.top, "photo.jpg")
        with open(self.photo, "wb") as f:
            f.write(self.plain)
        os.chmod(self.photo, 0o644)
        os.link(self.photo, os.path.join(self.top, "twin.jpg"))

    def tearDown(self):
        self._top.cleanup()

    def read_photo(self):
        with open(self.photo, "rb") as f:
            return f.read()

    def test_a_reader_stalls_no_save(self):
        # Another user with read access alone holds the photo with a shared lock: the
        # save's wait for its turn is bounded, and it fails saying so, the photo as it was.
        def become_nobody():
            if os.geteuid() == 0:
                nobody = pwd.getpwnam("nobody")
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
        holder = subprocess.Popen(["flock", "-s", self.photo, "sh", "-c", "echo held; cat"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, preexec_fn=become_nobody)
        try:
            self.assertEqual(holder.stdout.readline(), b"held\n")
            try:
                result = subprocess.run([SET_TITLE, self.photo, "New title"], capture_output=True, timeout=30)
            except subprocess.TimeoutExpired:
                self.fail("the save was still waiting for its turn after 30 s")
        finally:
            holder.communicate(timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"is in use by another process", result.stderr)
        self.assertEqual(self.read_photo(), self.plain)

    def test_a_save_that_waited_does_not_land_beside_the_name(self):
        # While the save waits for its turn, the second name is taken away and another
        # photo renamed over the name: the save fails, and leaves that photo as it is,
        # rather than write the photo no name holds and report success.
        other = with_xmp(self.plain, "<dc:creator><rdf:Seq><rdf:li>Other</rdf:li></rdf:Seq></dc:creator>")
        with open(self.photo, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            save = subprocess.Popen([SET_TITLE, self.photo, "New title"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            wait_until(lambda: opened_for_writing(save.pid, self.photo) or save.poll() is not None,
                       "the save opened the photo")
            os.unlink(os.path.join(self.top, "twin.jpg"))
            with open(os.path.join(self.top, "other.jpg"), "wb") as f:
                f.write(other)
            os.rename(os.path.join(self.top, "other.jpg"), self.photo)
        out, err = save.communicate(timeout=60)
        self.assertEqual(save.returncode, 1, err.decode(errors="replace"))
        self.assertIn(b"another file took its name while the write waited", err)
        self.assertEqual(self.read_photo(), other)
        self.assertEqual(sorted(os.listdir(self.top)), ["in.ppm", "photo.jpg"])

    def test_two_saves_in_an_append_only_folder(self):
        # Two saves of a photo in a folder that lets no name go (written in place), the
        # second started while the first has written its bytes but not yet cut the longer
        # old photo to their length: the second reads the photo within its turn, after the
        # first, and the photo ends as one whole version.
        if os.geteuid() != 0:
            self.skipTest("needs root to make a folder append-only")
        folder = os.path.join(self.top, "a")
        os.mkdir(folder)
        photo = os.path.join(folder, "photo.jpg")
        # Padding in the packet, which a rewrite does not keep: the photo shrinks.
        before = with_xmp(self.plain, "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>"
                          + " " * 3000)
        with open(photo, "wb") as f:
            f.write(before)
        if subprocess.run(["chattr", "+a", folder], capture_output=True).returncode != 0:
            self.skipTest("chattr +a is not supported here")
        gate = os.path.join(self.top, "gate")
        try:
            first = subprocess.Popen([SET_TITLE, photo, "First"], stderr=subprocess.PIPE,
                                     env=dict(os.environ, LD_PRELOAD=PRELOAD, VISTREL_CUT_GATE=gate))
            wait_until(lambda: os.path.exists(gate + ".reached") or first.poll() is not None,
                       "the first save cut the photo")
            self.assertTrue(os.path.exists(gate + ".reached"), "the first save did not shrink the photo")
            # The second save waits for its turn however long the first takes to end.
            second = subprocess.Popen([SET_TITLE, photo, "Second"], stderr=subprocess.PIPE,
                                      env=dict(os.environ, LD_PRELOAD=PRELOAD, VISTREL_TURN_BLOCKS="1"))
            wait_until(lambda: opened_for_writing(second.pid, photo) or second.poll() is not None,
                       "the second save opened the photo")
            open(gate, "w").close()
            errors = first.communicate(timeout=60)[1] + second.communicate(timeout=60)[1]
            statuses = (first.returncode, second.returncode)
        finally:
            open(gate, "w").close()  # a first save held at its cut goes on, whatever failed
            subprocess.run(["chattr", "-a", folder])
        with open(photo, "rb") as f:
            after = f.read()
        self.assertEqual(statuses, (0, 0), errors.decode(errors="replace"))
        self.assertIn(DC_TITLE_ITEM % b"Second", after)
        self.assertEqual(after[after.index(b"\xff\xda"):], before[before.index(b"\xff\xda"):],
                         "not one whole version: %d bytes" % len(after))

    def test_a_folder_that_cannot_be_synced(self):
        # The folder's sync after the rename fails: a folder that cannot be synced (EINVAL)
        # is no news, an I/O error is logged; the title is saved either way.
        for error, logged in (("EINVAL", False), ("EIO", True)):
            with self.subTest(error):
                photo = os.path.join(self.top, "single.jpg")
                with open(photo, "wb") as f:
                    f.write(self.plain)
                result = subprocess.run([SET_TITLE, photo, "New title"], capture_output=True, timeout=60,
                                        env=dict(os.environ, LD_PRELOAD=PRELOAD, VISTREL_FOLDER_SYNC=error))
                with open(photo, "rb") as f:
                    self.assertIn(DC_TITLE_ITEM % b"New title", f.read())
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                self.assertEqual(b"its folder could not be synced (Input/output error)" in result.stderr, logged,
                                 result.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
