"""What the application stored and sent: keyed archives, property lists, the data folder's
files, the engine stand-in's receive log and its control socket."""

import os
import plistlib
import socket

from .basics import APP_NAME, WalkFailure

# MARK: keyed archives


def unarchive(data):
    """A keyed archive as Python values: objects as dicts with their class name under
    "$class"; data that is itself a keyed archive is unpacked as well."""
    archive = plistlib.loads(data)
    objects = archive["$objects"]

    def value(item, depth=0):
        if depth > 64:
            raise WalkFailure("keyed archive nested too deeply")
        if isinstance(item, plistlib.UID):
            return value(objects[item.data], depth + 1) if item.data else None
        if isinstance(item, dict) and "$class" in item:
            cls = objects[item["$class"].data].get("$classname")
            if "NS.objects" in item and "NS.keys" not in item:
                return [value(v, depth + 1) for v in item["NS.objects"]]
            if "NS.keys" in item:
                return {value(k, depth + 1): value(v, depth + 1) for k, v in zip(item["NS.keys"], item["NS.objects"])}
            if "NS.string" in item:
                return item["NS.string"]
            if "NS.data" in item:
                return nested(item["NS.data"])
            out = {"$class": cls}
            for key, v in item.items():
                if key != "$class":
                    out[key] = value(v, depth + 1)
            return out
        if item == "$null":
            return None
        if isinstance(item, bytes):
            return nested(item)
        return item

    return value(archive["$top"]["root"])


def nested(data):
    if data.startswith(b"bplist00") and b"$archiver" in data:
        try:
            return unarchive(data)
        except Exception:  # not an archive after all: the bytes as they are
            return data
    return data


def with_ids(data, ids):
    """The keyed archive with its root's string members named in `ids` set to new values, as
    unarchive() reads them: a member that shares its object with another gets an object of its
    own. It is written as the application writes archives, each reference number once in the
    property list (plistlib writes every occurrence as an object of its own), so that the
    application finds the bytes it would store."""
    archive = plistlib.loads(data)
    objects = archive["$objects"]
    root = objects[archive["$top"]["root"].data]
    for key, text in ids.items():
        uid = root[key]
        if uid.data and sum(1 for v in root.values() if v == uid) == 1:
            objects[uid.data] = text
        else:
            objects.append(text)
            root[key] = plistlib.UID(len(objects) - 1)
    uids = {}

    def shared(item):
        if isinstance(item, plistlib.UID):
            return uids.setdefault(item.data, item)
        if isinstance(item, dict):
            return {key: shared(value) for key, value in item.items()}
        if isinstance(item, list):
            return [shared(value) for value in item]
        return item

    return plistlib.dumps(shared(archive), fmt=plistlib.FMT_BINARY)


def _archive(objects, root):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$objects": objects, "$top": {"root": root},
                           "$version": 100000}, fmt=plistlib.FMT_BINARY)


def archived_number(value):
    """A keyed archive whose root is the number, as an engine message's parameter carries it."""
    return _archive(["$null", value], plistlib.UID(1))


def archived_message(type_name, plugin_id=None, param1=None, param2=None):
    """An engine message as the engine sends it: a keyed archive of the message record, with the
    stage it is for and its first and second parameters (bytes, such as archived_number's), for
    the engine stand-in to inject."""
    objects = ["$null"]

    def add(item):
        objects.append(item)
        return plistlib.UID(len(objects) - 1)

    null = plistlib.UID(0)
    record = {}
    root = add(record)
    record["type"] = add(type_name)
    record["pluginID"] = add(plugin_id) if plugin_id is not None else null
    date = add({"$classname": "NSDate", "$classes": ["NSDate", "NSObject"]})
    record["time"] = add({"NS.time": 0.0, "$class": date})
    record["param1"] = add(param1) if param1 is not None else null
    record["param2"] = add(param2) if param2 is not None else null
    for key in ("callbackID", "param3", "result", "sendingPID"):
        record[key] = null
    record["$class"] = add({"$classname": f"{APP_NAME}.MessageDataClass"})
    return _archive(objects, root)


# The modifier flags of a stored key shortcut of Command and Option (Ctrl+Alt here).
COMMAND_OPTION = 0x180000


def key_of(archive):
    """The key code and modifier flags of an archived shortcut wrapper, as a preset stores it."""
    wrapper = unarchive(archive)
    return wrapper.get("mainButtonKeyCode"), wrapper.get("mainButtonModifier")


# MARK: the data folder


def settings_file(application):
    return os.path.join(application.data, "Settings", f"{APP_NAME} Defaults.plist")


def preset_options(application, name):
    return application.stored_preset(name)["Options"]


def stored_stages(stored):
    """The stages a stored preset holds, in their order ("Plugin 0", "Plugin 1" …)."""
    return [stage for _, stage in sorted(stored["Plugins"].items(), key=lambda item: int(item[0].split()[-1]))]


def chain_stage_names(application, name):
    return [stage.get("PluginName") for stage in stored_stages(application.stored_preset(name))]


def preset_files(application):
    """Each preset file's bytes and modification time, by name."""
    folder = os.path.join(application.data, "Presets")
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            found[name] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def preset_difference(before, after):
    """What tells a preset file apart from how it was, in words, or None."""
    old, new = plistlib.loads(before), plistlib.loads(after)
    for key in sorted(set(old["Options"]) | set(new["Options"])):
        a, b = old["Options"].get(key), new["Options"].get(key)
        if a != b:
            return f'"{key}": {nested(a) if isinstance(a, bytes) else a!r} became {nested(b) if isinstance(b, bytes) else b!r}'
    rest = {k: v for k, v in old.items() if k != "Options"}, {k: v for k, v in new.items() if k != "Options"}
    return None if rest[0] == rest[1] else f"{rest[0]!r} became {rest[1]!r}"


# MARK: the engine stand-in


def read_receive_log(path, operation=None):
    """The calls the engine stand-in logged, in order, as (operation, decoded payload)."""
    try:
        with open(path) as log:
            text = log.read()
    except OSError:
        return []
    # The stand-in may be writing its last line right now: only whole lines count.
    lines = text[: text.rfind("\n") + 1].splitlines()
    calls = []
    for line in lines:
        name, _, payload = line.partition(" ")
        if operation and name != operation:
            continue
        calls.append((name, unarchive(bytes.fromhex(payload)) if payload else None))
    return calls


def control_engine(path, command, bound=10):
    """One command to the running engine stand-in through its control socket ("inject <hex>",
    "hold", "release", "drop <name>", "crash"); its answer line, "ok" or "error …"."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(bound)
        try:
            connection.connect(path)
            connection.sendall(command.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = connection.recv(256)
                if not chunk:
                    break
                answer += chunk
        except OSError as error:
            raise WalkFailure(f"the engine's control socket: {error}")
    return answer.decode(errors="replace").strip()


def edit_property_list(path, change):
    """Reads the property list file, lets `change` change what it holds, and writes it back."""
    with open(path, "rb") as f:
        stored = plistlib.load(f)
    change(stored)
    with open(path, "wb") as f:
        plistlib.dump(stored, f)


def edit_preset_file(application, name, change):
    edit_property_list(application.preset_file(name), change)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def preset_names_sent(application):
    """The names of the presets the engine was handed, in order."""
    return [p.get("name") for _, p in application.engine_calls("setProcessPresetWithPreset:") if isinstance(p, dict)]


def presets_handed(application):
    return len(application.engine_calls("setProcessPresetWithPreset:"))


def sent_setting(application, key):
    """The setting as the last "DefaultSettings.Update" carried it to the engine."""
    updates = application.engine_messages("DefaultSettings.Update")
    if not updates or not isinstance(updates[-1].get("param1"), bytes):
        return None
    return plistlib.loads(updates[-1]["param1"]).get(key)


def engine_events(application, names):
    """The named engine messages and preset hand-overs, in the order the engine received them, as
    (name, payload)."""
    events = []
    for operation, payload in application.engine_calls():
        if operation == "setProcessPresetWithPreset:":
            events.append((operation, payload))
        elif operation == "sendDataWithData:" and isinstance(payload, dict) and payload.get("type") in names:
            events.append((payload["type"], payload))
    return events


def stage_names_of(preset):
    stages = preset.get("plugins") if isinstance(preset, dict) else None
    return [stage.get("pluginName") for stage in stages or [] if isinstance(stage, dict)]


def zip_entries(path):
    import zipfile

    with zipfile.ZipFile(path) as archive:
        return archive.namelist()
