import unittest

from velk.points import points

from hello import greet


@points("1.1")
class TestHello(unittest.TestCase):
    def test_greets_by_name(self):
        self.assertEqual(greet("Ada"), "Hello, Ada!")

    @points("1.2")
    def test_greets_anyone(self):
        self.assertEqual(greet("Grace Hopper"), "Hello, Grace Hopper!")
