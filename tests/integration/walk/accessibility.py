"""Reading the interface: the application's widgets and menus through the accessibility bus."""

import time

from .basics import WalkFailure, check, poll

# How long a source whose role could not be read is asked again: longer than any bound a
# scenario waits for a menu; a source gone for good is given up then.
UNREAD_KEPT = 60


class Accessibility:
    """The application's widgets as the accessibility bus shows them. Menus are popups, which
    no application lists among its windows: they are found as they show."""

    def __init__(self):
        import pyatspi  # here: the bus address must be in the environment first
        from gi.repository import GLib

        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.popups = []  # popup menus as they showed, newest last
        # Sources that showed while their application did not answer for their role (a call
        # the bus gives up on after 800 ms, which a busy machine can take): asked again at
        # each pump, so that a menu that did show is not lost. (source, when it showed)
        self.unread = []
        pyatspi.Registry.registerEventListener(self._event, "object:state-changed:showing")

    def _event(self, event):
        try:
            if event.detail1 != 1:
                return
            source = event.source
        except Exception:  # a source gone before it was read
            return
        self._classify(source, time.monotonic())

    def _classify(self, source, shown):
        """A popup menu joins the popups; a source whose role cannot be read yet waits."""
        try:
            role = source.getRoleName()
        except Exception:
            if time.monotonic() - shown < UNREAD_KEPT:
                self.unread.append((source, shown))
            return
        if role == "popup menu":
            self.popups.append(source)

    def pump(self):
        while self.context.iteration(False):
            pass
        unread, self.unread = self.unread, []
        for source, shown in unread:
            self._classify(source, shown)

    def application(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    @staticmethod
    def states(node):
        try:
            return {s.value_nick for s in node.get_state_set().get_states()}
        except Exception:
            return set()

    @staticmethod
    def extents(node):
        try:
            e = node.queryComponent().getExtents(0)  # desktop coordinates
            return (e.x, e.y, e.width, e.height)
        except Exception:
            return None

    @staticmethod
    def role(node):
        try:
            return node.getRoleName()
        except Exception:
            return "?"

    @staticmethod
    def children(node):
        out = []
        try:
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    out.append(child)
        except Exception:
            pass
        return out

    @staticmethod
    def do_action(node, name):
        """Runs the node's action of that name ("Press", "Toggle"), as assistive software does."""
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check(name in names, f"{node.name!r} offers {names}, not {name!r}")
        action.doAction(names.index(name))

    def find_all(self, node, role=None, name=None, showing=True, depth=0):
        found = []
        if depth > 40:
            return found
        for child in self.children(node):
            matches = (role is None or self.role(child) == role) and (name is None or child.name == name)
            if matches and (not showing or "showing" in self.states(child)):
                found.append(child)
            found.extend(self.find_all(child, role, name, showing, depth + 1))
        return found

    def tree(self, node, depth=0, limit=30):
        if node is None or depth > limit:
            return ""
        shown = sorted(s for s in self.states(node) if s in ("showing", "checked", "focused", "enabled", "pressed"))
        line = f"{'  ' * depth}[{self.role(node)}] {node.name!r} {self.extents(node)} {','.join(shown)}\n"
        return line + "".join(self.tree(c, depth + 1, limit) for c in self.children(node))


class Menus:
    """Menus as a person uses them: they pop up, show items, open submenus, and close."""

    def __init__(self, walk):
        self.walk = walk
        self.a11y = walk.a11y

    def popup_after(self, seen, bound=15):
        """The next popup menu to show after `seen` of them had shown."""
        try:
            return poll("a menu to show", lambda: self.a11y.popups[seen] if len(self.a11y.popups) > seen else None,
                        bound=bound, pump=self.a11y.pump)
        except WalkFailure as failure:
            unread = len(self.a11y.unread)
            raise WalkFailure(f"{failure}; {unread} things that showed meanwhile did not answer for their role"
                              if unread else str(failure)) from None

    def open(self, opener, bound=15):
        """Runs the opener (a click) and returns the menu it showed."""
        seen = len(self.a11y.popups)
        opener()
        menu = self.popup_after(seen, bound)
        poll("the menu's items", lambda: self.a11y.children(menu), bound=bound, pump=self.a11y.pump)
        return menu

    def items(self, menu):
        """(title, role, states) of each item, separators as ("-", "separator", …)."""
        out = []
        for child in self.a11y.children(menu):
            role = self.a11y.role(child)
            out.append(("-" if role == "separator" else child.name, role, self.a11y.states(child)))
        return out

    def titles(self, menu):
        return [title for title, role, _ in self.items(menu) if role != "separator"]

    def item(self, menu, title):
        for child in self.a11y.children(menu):
            if child.name == title:
                return child
        raise WalkFailure(f"the menu has no item {title!r}: {self.titles(menu)}")

    def click(self, node):
        extents = self.a11y.extents(node)
        check(extents and extents[2] > 0 and extents[3] > 0, f"{node.name!r} has no place on the screen")
        x, y, w, h = extents
        self.walk.desktop.click(x + w // 2, y + h // 2)

    def choose(self, menu, path):
        """Chooses the item at the path of titles, opening each submenu on the way."""
        for title in path[:-1]:
            item = self.item(menu, title)
            menu = self.open(lambda: self.click(item))
        self.click(self.item(menu, path[-1]))

    def is_showing(self, menu):
        return "showing" in self.a11y.states(menu)
