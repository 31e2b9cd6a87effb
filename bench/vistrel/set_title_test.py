#!/usr/bin/env python3
"""vistrel_set_title on photos with and without a title: every photo whose title can be
set gets it, as XMP's language alternative, and the program says (exit 1) when it could
not set it.

Usage: set_title_test.py VISTREL_SET_TITLE CJPEG
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

SET_TITLE, CJPEG = sys.argv[1], sys.argv[2]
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
            # what, the photo's XMP description (None: no XMP), status, a title follows
            ("a plain JPEG", None, 0, True),
            ("a photo with other properties", "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>",
             0, True),
            ("a photo with a title",
             "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></dc:title>", 0, True),
            ("a title that is a struct",
             "<dc:title rdf:parseType='Resource'><dc:description>D</dc:description></dc:title>", 1, False),
        ]
        with tempfile.TemporaryDirectory() as top:
            plain = plain_jpeg(top)
            for what, description, status, titled in cases:
                with self.subTest(what):
                    photo = os.path.join(top, "photo.jpg")
                    before = plain if description is None else with_xmp(plain, description)
                    with open(photo, "wb") as f:
                        f.write(before)
                    result = subprocess.run([SET_TITLE, photo, "New title"], capture_output=True,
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
                        self.assertIn(b"could not be set", result.stderr)
                        self.assertIn(b"dc:description", after)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
