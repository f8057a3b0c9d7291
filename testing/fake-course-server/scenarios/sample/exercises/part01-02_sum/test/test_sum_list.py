import unittest

from velk.points import points

from sum_list import sum_list


class TestSumList(unittest.TestCase):
    @points("2.1")
    def test_empty_list(self):
        self.assertEqual(sum_list([]), 0)

    @points("2.2")
    def test_numbers(self):
        self.assertEqual(sum_list([1, 2, 3]), 6)
