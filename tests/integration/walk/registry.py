"""The scenarios, as their modules register them."""

import importlib
import pkgutil
from collections import namedtuple

Scenario = namedtuple("Scenario", "name fixture function slow")
SCENARIOS = []  # in the order their modules registered them


def scenario(fixture, slow=False):
    """Registers the function as a scenario named after it, run on a copy of fixtures/<fixture>/.
    A slow one (a minute or more where the others take seconds) starts first when scenarios run
    at once, so that the walk does not wait for it alone at its end."""

    def register(function):
        if any(s.name == function.__name__ for s in SCENARIOS):
            raise ValueError(f"two scenarios are named {function.__name__}")
        SCENARIOS.append(Scenario(function.__name__, fixture, function, slow))
        return function

    return register


def load():
    """Every scenario of every module in walk/scenarios/."""
    from . import scenarios

    for module in sorted(m.name for m in pkgutil.iter_modules(scenarios.__path__)):
        importlib.import_module(f"{scenarios.__name__}.{module}")
    return SCENARIOS
