"""The scenarios, as their modules register them."""

import importlib
import pkgutil

SCENARIOS = []  # (name, fixture, function), in the order their modules registered them


def scenario(fixture):
    """Registers the function as a scenario named after it, run on a copy of fixtures/<fixture>/."""

    def register(function):
        if any(name == function.__name__ for name, _, _ in SCENARIOS):
            raise ValueError(f"two scenarios are named {function.__name__}")
        SCENARIOS.append((function.__name__, fixture, function))
        return function

    return register


def load():
    """Every scenario of every module in walk/scenarios/."""
    from . import scenarios

    for module in sorted(m.name for m in pkgutil.iter_modules(scenarios.__path__)):
        importlib.import_module(f"{scenarios.__name__}.{module}")
    return SCENARIOS
