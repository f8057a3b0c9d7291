import unittest

from velk.points import points

from double import double


@points("exam.1")
class TestDouble(unittest.TestCase):
    def test_double(self):
        self.assertEqual(double(21), 42)
