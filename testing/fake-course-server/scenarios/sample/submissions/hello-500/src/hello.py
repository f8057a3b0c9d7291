def greet(name):
    """Returns the greeting "Hello, NAME!" for the name."""
    return f"Hello, {name}!"
