def double(n):
    """Returns twice the number."""
    # Write your solution here
    return 0
