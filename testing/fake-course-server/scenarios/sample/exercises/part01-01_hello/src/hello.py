def greet(name):
    """Returns the greeting "Hello, NAME!" for the name."""
    # Write your solution here
    return ""
