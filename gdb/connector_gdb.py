# GDB support for libconnector: the command `info connector` and pretty
# printers for ErrorInfo, WEV_ERR_TYPE, PelkLedState and AConfigServer.
#
# Installed as <prefix>/share/gdb/auto-load/<libdir>/libconnector.so.<version>-gdb.py,
# where GDB loads it by itself when it loads the library, in a live process or
# from a core file. It only reads the debugged process's memory; the library
# carries nothing for it.
#
# What it needs:
# - `info connector` finds the slots by their names in the library's symbol
#   table (.symtab, kept by an unstripped build and by the -dbgsym package)
#   and reads them as the C++ runtime lays out a std::shared_ptr (an object
#   pointer, then a pointer to the control block: vtable pointer, strong
#   count, weak count). The dynamic types come from the virtual tables'
#   symbols, so the services' own debug information is not needed.
# - `info connector clients` and the printers need the debug information of
#   the code that declares the value (-g, or the -dbgsym package).
# Without what it needs, the command says so and what to install.

import os
import re

import gdb
import gdb.printing

NAMESPACE = "quenz::soltra::tavi"
SLOTS_NAMESPACE = NAMESPACE + "::slots"

# Each slot as its operations are named (getPowerServer(), ...) and its
# variable, in the registry's set-up order.
SLOTS = (
    ("ConfigServer", "configServer"),
    ("HardwareAbstractionServer", "hardwareAbstractionServer"),
    ("PowerServer", "powerServer"),
    ("BootAndUDServer", "bootAndUDServer"),
    ("ConnectionServer", "connectionServer"),
    ("PrintEngineStateServer", "printEngineStateServer"),
    ("ScanEngineStateServer", "scanEngineStateServer"),
    ("TransitionActionServer", "transitionActionServer"),
    ("DataLog", "dataLog"),
    ("PelkHidServer", "pelkHidServer"),
    ("Timer", "timer"),
)

NAME_WIDTH = max(len(name) for name, _ in SLOTS)

MISSING_SYMBOLS = (
    "the symbol table of {lib} is missing (a stripped library).\n"
    "Install the library's debug information (the libconnector1-dbgsym package), "
    "or debug an unstripped build of it.")
MISSING_DEBUG_INFO = (
    "no debug information for {what}.\n"
    "Install the library's debug information (the libconnector1-dbgsym package), "
    "or debug a build made with -g.")


class ConnectorError(gdb.GdbError):
    pass


# --- reading the process's memory -------------------------------------------

def _pointer_size():
    return gdb.lookup_type("void").pointer().sizeof


def _byte_order():
    return "big" if "big endian" in gdb.execute("show endian", to_string=True) else "little"


def _read_uint(address, size):
    data = bytes(gdb.selected_inferior().read_memory(address, size))
    return int.from_bytes(data, _byte_order())


def _read_int(address, size):
    value = _read_uint(address, size)
    return value - (1 << (8 * size)) if value >> (8 * size - 1) else value


def _read_pointer(address):
    return _read_uint(address, _pointer_size())


# --- the library and its symbols --------------------------------------------

def _library_objfiles():
    return [o for o in gdb.objfiles()
            if o.filename and os.path.basename(o.filename).startswith("libconnector.so")]


def _library_name():
    objfiles = _library_objfiles()
    if not objfiles:
        raise ConnectorError(
            "libconnector.so is not loaded in this process (or GDB has not read the "
            "shared libraries yet: with a core file, load the program first).")
    return objfiles[0].filename


def _symbol_address(name):
    """The address of the library's variable `name`, from its debug information
    or, without it, from its symbol table; None if neither has it."""
    try:
        value = gdb.parse_and_eval("&'%s'" % name)
    except gdb.error:
        return None
    return int(value.cast(gdb.lookup_type("unsigned long")))


# --- what a handle holds ----------------------------------------------------

def _dynamic_type(object_address):
    """The dynamic type of the polymorphic object at `object_address`, read
    from the symbol of its virtual table, and the address of the whole object
    (the offset to the top is in the word two before the vtable's address
    point)."""
    size = _pointer_size()
    vptr = _read_pointer(object_address)
    whole = object_address + _read_int(vptr - 2 * size, size)
    where = gdb.execute("info symbol 0x%x" % vptr, to_string=True)
    match = re.match(r"vtable for (.*?)(?: \+ \d+)? in section ", where)
    if match:
        return match.group(1), whole
    return "unknown type (vtable at 0x%x)" % vptr, whole


class Handle(object):
    """A std::shared_ptr read from memory: the stored pointer, and the strong
    and weak counts of its control block (None without a control block)."""

    def __init__(self, address):
        size = _pointer_size()
        self.pointer = _read_pointer(address)
        self.block = _read_pointer(address + size)
        self.strong = self.weak = None
        if self.block:
            self.strong = _read_int(self.block + size, 4)
            # The control block counts the strong holders together as one weak
            # holder; the weak count shown is that of the weak_ptrs alone.
            self.weak = _read_int(self.block + size + 4, 4) - (1 if self.strong > 0 else 0)

    def describe(self):
        if not self.pointer and not self.block:
            return "empty"
        counts = ("strong %d, weak %d" % (self.strong, self.weak)
                  if self.block else "no control block")
        if not self.pointer:
            return "empty pointer, owns an object: %s" % counts
        try:
            type_name, whole = _dynamic_type(self.pointer)
        except gdb.MemoryError:
            return "0x%x (object unreadable), %s" % (self.pointer, counts)
        text = "%s at 0x%x, %s" % (type_name, self.pointer, counts)
        if whole != self.pointer:
            text += ", object at 0x%x" % whole
        return text


def _slot_handle(variable):
    address = _symbol_address("%s::%s" % (SLOTS_NAMESPACE, variable))
    if address is None:
        raise ConnectorError(MISSING_SYMBOLS.format(lib=_library_name()))
    return Handle(address)


def _flag(variable):
    address = _symbol_address("%s::%s" % (SLOTS_NAMESPACE, variable))
    if address is None:
        raise ConnectorError(MISSING_SYMBOLS.format(lib=_library_name()))
    return _read_uint(address, 1) != 0


def _timer_state(handle):
    filled = _flag("timerHoldsObject")
    text = "filled" if filled else "not filled (the next getTimer() asks the factory)"
    if filled != bool(handle.pointer):
        text += ", which disagrees with the handle"
    lock = _symbol_address(SLOTS_NAMESPACE + "::timerFill")
    # The first word of the POSIX mutex inside std::mutex is non-zero while
    # it is held: a getTimer() is asking the factory.
    if lock is not None and _read_uint(lock, 4) != 0:
        text += ", fill lock held (a factory call is under way)"
    return text


def registry_lines():
    """The lines of `info connector`, one per slot, then the release state."""
    _library_name()
    lines = []
    for name, variable in SLOTS:
        try:
            handle = _slot_handle(variable)
            text = handle.describe()
            if name == "Timer":
                text += "; " + _timer_state(handle)
        except gdb.MemoryError:
            text = "unreadable (the slot's memory is not in this process or core file)"
        lines.append("%-*s  %s" % (NAME_WIDTH, name, text))
    releasing = _flag("releasing")
    lines.append("release at unload: %s" % (
        "begun, every slot stays empty" if releasing else "not begun"))
    return lines


# --- configuration servers --------------------------------------------------

def _lookup_type(name):
    try:
        return gdb.lookup_type(name)
    except gdb.error:
        raise ConnectorError(MISSING_DEBUG_INFO.format(what=name))


def _config_server(expression):
    """The AConfigServer that `expression` names: a slot name (ConfigServer),
    or a server, a pointer to one or a std::shared_ptr to one."""
    base = _lookup_type(NAMESPACE + "::AConfigServer")
    if expression.strip() == "ConfigServer":
        pointer = _slot_handle("configServer").pointer
        if not pointer:
            raise ConnectorError("the ConfigServer slot is empty")
        value = gdb.Value(pointer).cast(_lookup_type(NAMESPACE + "::IConfigServer").pointer())
    else:
        value = gdb.parse_and_eval(expression)
    value = value.referenced_value() if value.type.strip_typedefs().code == gdb.TYPE_CODE_REF else value
    if value.type.strip_typedefs().code == gdb.TYPE_CODE_STRUCT and \
            value.type.strip_typedefs().tag.startswith("std::shared_ptr<"):
        value = value["_M_ptr"]
    if value.type.strip_typedefs().code != gdb.TYPE_CODE_PTR:
        if value.address is None:
            raise ConnectorError("%s is not an object in memory" % expression)
        value = value.address
    if not int(value):
        raise ConnectorError("%s is a null pointer" % expression)
    return _as_config_server(value, expression).dereference()


def _derives(type_, base_name):
    type_ = type_.strip_typedefs()
    if type_.tag == base_name:
        return True
    return any(field.is_base_class and _derives(field.type, base_name)
               for field in type_.fields())


def _as_config_server(pointer, expression):
    """`pointer` as a pointer to the AConfigServer part of the object it points
    to: the object's dynamic type from its virtual table, then the ordinary
    conversion of a pointer to a derived class to one to its base."""
    name = NAMESPACE + "::AConfigServer"
    base = _lookup_type(name)
    if pointer.type.strip_typedefs().target().strip_typedefs().tag == name:
        return pointer
    type_name, whole = _dynamic_type(int(pointer))
    dynamic = _lookup_type(type_name)
    if not _derives(dynamic, name):
        raise ConnectorError("%s is not an AConfigServer (its type: %s)" % (expression, type_name))
    return gdb.Value(whole).cast(dynamic.pointer()).cast(base.pointer())


def _clients(server):
    """The addresses of the handles of server.clients_, in registration order."""
    vector = server["clients_"]["_M_impl"]
    start, finish = int(vector["_M_start"]), int(vector["_M_finish"])
    step = 2 * _pointer_size()
    return [start + offset for offset in range(0, finish - start, step)]


class InfoConnector(gdb.Command):
    """The registry of libconnector: each of the eleven slots, empty or with the
dynamic type, address and strong and weak counts of the object it holds, the
time-service slot's fill state and whether the release at unload has begun.
Works on a live process and on a core file.
Needs the library's symbol table (an unstripped build or libconnector1-dbgsym).

info connector clients EXPR: the clients of the configuration server EXPR."""

    def __init__(self):
        super(InfoConnector, self).__init__("info connector", gdb.COMMAND_STATUS,
                                            gdb.COMPLETE_NONE, True)

    def invoke(self, argument, from_tty):
        if argument.strip():
            raise ConnectorError("unknown argument '%s'; see help info connector" % argument)
        gdb.write("libconnector slots (%s):\n" % _library_name())
        for line in registry_lines():
            gdb.write(line + "\n")


class InfoConnectorClients(gdb.Command):
    """The clients registered with a configuration server, in registration
order: info connector clients EXPR, where EXPR is an AConfigServer, a pointer
or a std::shared_ptr to one, or ConfigServer for the one in the registry.
For each, the dynamic type, address and strong and weak counts.
Needs the debug information of the library (-g or libconnector1-dbgsym)."""

    def __init__(self):
        super(InfoConnectorClients, self).__init__("info connector clients", gdb.COMMAND_STATUS,
                                                   gdb.COMPLETE_EXPRESSION)

    def invoke(self, argument, from_tty):
        if not argument.strip():
            raise ConnectorError("usage: info connector clients EXPR")
        server = _config_server(argument)
        clients = _clients(server)
        address = int(server.address)
        gdb.write("%d client%s of %s at 0x%x:\n" % (
            len(clients), "" if len(clients) == 1 else "s", _dynamic_type(address)[0], address))
        for index, address in enumerate(clients):
            gdb.write("  [%d] %s\n" % (index, Handle(address).describe()))


# --- pretty printers ----------------------------------------------------------

def _enumerator_name(value):
    """`NAME (n)` for a declared value of the enumeration, `unknown (n)` else."""
    number = int(value)
    for field in value.type.strip_typedefs().fields():
        if field.enumval == number:
            return "%s (%d)" % (field.name.split("::")[-1], number)
    return "unknown %s (%d)" % (value.type.strip_typedefs().name, number)


class EnumPrinter(object):
    def __init__(self, value):
        self.value = value

    def to_string(self):
        return _enumerator_name(self.value)


def _string_literal(value):
    """A std::string as a C string literal, whole, up to GDB's `print
    elements` limit; unprintable bytes, embedded zero bytes among them, in
    octal (\\000). Read as the C++ runtime lays it out
    (a pointer to the characters, then the length), not through its members:
    clang describes std::string only where the runtime itself is built, so a
    program built by clang has the type without its members."""
    if value.address is None:
        raise gdb.error("the string is not in memory")
    address = int(value.address)
    pointer = _read_pointer(address)
    length = _read_uint(address + _pointer_size(), _pointer_size())
    limit = gdb.parameter("print elements")
    shown = length if not limit else min(length, limit)
    data = bytes(gdb.selected_inferior().read_memory(pointer, shown)) if shown else b""
    escapes = {0x22: '\\"', 0x5c: "\\\\", 0x0a: "\\n", 0x09: "\\t", 0x0d: "\\r"}
    text = "".join(escapes.get(b, chr(b) if 0x20 <= b < 0x7f else "\\%03o" % b) for b in data)
    return '"%s"%s' % (text, "..." if shown < length else "")


class ErrorInfoPrinter(object):
    def __init__(self, value):
        self.value = value

    def to_string(self):
        fields = ["type = " + _enumerator_name(self.value["type"])]
        for name in ("code", "message", "mri"):
            fields.append("%s = %s" % (name, _string_literal(self.value[name])))
        return "{%s}" % ", ".join(fields)


class AConfigServerPrinter(object):
    def __init__(self, value):
        self.value = value

    def to_string(self):
        count = len(_clients(self.value))
        return "AConfigServer with %d client%s" % (count, "" if count == 1 else "s")


def build_printers():
    printers = gdb.printing.RegexpCollectionPrettyPrinter("connector")
    printers.add_printer("ErrorInfo", "^%s::ErrorInfo$" % NAMESPACE, ErrorInfoPrinter)
    printers.add_printer("AConfigServer", "^%s::AConfigServer$" % NAMESPACE, AConfigServerPrinter)
    printers.add_printer("WEV_ERR_TYPE", "^WEV_ERR_TYPE$", EnumPrinter)
    printers.add_printer("PelkLedState", "^%s::PelkLedState$" % NAMESPACE, EnumPrinter)
    return printers


def register(objfile):
    """Registers the printers with `objfile` (None: for every program) and the
    commands, which replace those of an earlier load."""
    gdb.printing.register_pretty_printer(objfile, build_printers(), replace=True)
    InfoConnector()
    InfoConnectorClients()


register(gdb.current_objfile())
