def sum_list(numbers):
    """Returns the sum of the numbers in the list."""
    # Write your solution here
    return 0
