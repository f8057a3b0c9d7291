"""The @points decorator: names the points that a test class or method awards."""

_ATTRIBUTE = "__velk_points__"


def points(*names):
    """Marks a TestCase class or a test method with point names."""

    def mark(target):
        setattr(target, _ATTRIBUTE, tuple(getattr(target, _ATTRIBUTE, ())) + tuple(str(n) for n in names))
        return target

    return mark


def points_of(test):
    """The points of one test: those of its class, then those of its method."""
    method = getattr(test, getattr(test, "_testMethodName", ""), None)
    return list(getattr(type(test), _ATTRIBUTE, ())) + list(getattr(method, _ATTRIBUTE, ()))
