"""The framed-record parser accepts the program's record kinds and rejects corrupt frames."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from records import RecordError, frame, parse_records  # noqa: E402

LONGOP_START = (b"75\nMsgId: 1\nProgress: init\nType: longop\n\n"
                b"Initializing repository (http://x/)\n\n")
LONGOP_END = b"40\nMsgId: 2\nProgress: finish\nType: longop\n\n"
DOWNLOAD_START = (b"111\nMsgId: 4\nType: init-download\n\n<progress>\n  <type>download</type>\n"
                  b"  <status>init-download</status>\n</progress>\n\n")
ERROR = (b"107\nMsgId: 7\nType: error\n\n<error>\n  <code>10201</code>\n"
         b"  <message>a &amp; b &lt;c&gt;\nd\xc3\xa9</message>\n</error>\n\n\n")


class ValidStreams(unittest.TestCase):
    def test_records_of_every_shape(self):
        records = parse_records(LONGOP_START + LONGOP_END + DOWNLOAD_START + ERROR)
        self.assertEqual([(r.msg_id, r.progress, r.type) for r in records],
                         [(1, "init", "longop"), (2, "finish", "longop"), (4, None, "init-download"),
                          (7, None, "error")])
        self.assertEqual(records[0].body, "Initializing repository (http://x/)\n")
        self.assertIsNone(records[1].body)
        self.assertEqual(records[1].message, b"MsgId: 2\nProgress: finish\nType: longop\n")
        self.assertEqual(records[2].body, "<progress>\n  <type>download</type>\n"
                                          "  <status>init-download</status>\n</progress>\n")
        # lengths count bytes: the message holds a two-byte character
        self.assertEqual(records[3].body, "<error>\n  <code>10201</code>\n  <message>a &amp; b &lt;c&gt;\nd\u00e9"
                                          "</message>\n</error>\n\n")

    def test_xml_bodies_parse_back_and_raw_markup_is_refused(self):
        records = parse_records(DOWNLOAD_START + ERROR)
        self.assertEqual(records[0].xml().findtext("status"), "init-download")
        self.assertEqual(records[1].xml().findtext("message"), "a & b <c>\nd\u00e9")
        raw = parse_records(frame(b"MsgId: 1\nType: error\n\n<error>\n  <message>a & b</message>\n</error>\n\n"))
        with self.assertRaises(RecordError):
            raw[0].xml()
        with self.assertRaises(RecordError):
            parse_records(LONGOP_START)[0].xml()

    def test_frame_builds_the_same_bytes(self):
        self.assertEqual(frame(b"MsgId: 2\nProgress: finish\nType: longop\n"), LONGOP_END)

    def test_empty_stream_and_empty_stage_text(self):
        self.assertEqual(parse_records(b""), [])
        (record,) = parse_records(b"40\nMsgId: 1\nProgress: init\nType: longop\n\n\n\n")
        self.assertEqual(record.body, "\n")


class CorruptStreams(unittest.TestCase):
    CASES = [
        ("length one too big", b"41\nMsgId: 2\nProgress: finish\nType: longop\n\n"),
        ("length one too small", b"39\nMsgId: 2\nProgress: finish\nType: longop\n\n"),
        ("length with leading zero", b"040\nMsgId: 2\nProgress: finish\nType: longop\n\n"),
        ("length with a blank", b"40 \nMsgId: 2\nProgress: finish\nType: longop\n\n"),
        ("zero length", b"0\n"),
        ("no length line", b"MsgId: 2\nProgress: finish\nType: longop\n\n"),
        ("length line never ends", b"40"),
        ("truncated frame", LONGOP_START[:-5]),
        ("stray text after a record", LONGOP_END + b"Using log file 'x'\n"),
        ("missing MsgId", b"31\nProgress: finish\nType: longop\n\n"),
        ("MsgId not a number", b"40\nMsgId: x\nProgress: finish\nType: longop\n\n"),
        ("missing Type", b"27\nMsgId: 2\nProgress: finish\n\n"),
        ("finish record with a body", b"45\nMsgId: 2\nProgress: finish\nType: longop\n\nabc\n\n"),
        ("body without the empty line", b"31\nMsgId: 3\nType: list\n<updates>\n\n"),
        ("record without body or empty line", b"22\nMsgId: 3\nType: error\n\n"),
    ]

    def test_corrupt_frames_are_rejected(self):
        for name, data in self.CASES:
            with self.subTest(name), self.assertRaises(RecordError):
                parse_records(data)

    def test_error_names_the_offset_of_the_bad_frame(self):
        with self.assertRaises(RecordError) as caught:
            parse_records(LONGOP_END + b"7\nabc\n")
        self.assertEqual(caught.exception.offset, len(LONGOP_END))


if __name__ == "__main__":
    unittest.main()
