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
#
# Symbols are only right for the build of the library that the process ran.
# Before it reads a slot, `info connector` compares the file GDB loaded with
# the library in the process: their build ids (the process's read from its
# own memory, or from the core file's own bytes, never from the file), or,
# where the core file lacks that page, where each has its dynamic section.
# For another build it reads the slots with the symbol table of the debug
# file of the process's build if one is found, and otherwise says what is
# known and reads nothing.

import os
import re
import struct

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
OTHER_BUILD = "the process ran another build of {name} than {file}: {evidence}."
OTHER_BUILD_READ = "The slots are read with the symbol table of {symbols}, of the build the process ran."
OTHER_BUILD_UNREAD = (
    "Its symbols are not where the process has its slots: give GDB the library file the "
    "process ran (set solib-search-path DIR, or set sysroot DIR for a copy of the device's "
    "root file system, before the core file is loaded) or the debug file of that build{where} "
    "(set debug-file-directory DIR).")
NOT_CHECKED = "(the file is not checked against the build the process ran: {why})"


class ConnectorError(gdb.GdbError):
    pass


# --- reading the process's memory -------------------------------------------

def _pointer_size():
    return gdb.lookup_type("void").pointer().sizeof


def _address_mask():
    return (1 << (8 * _pointer_size())) - 1


def _byte_order():
    return "big" if "big endian" in gdb.execute("show endian", to_string=True) else "little"


def _read_uint(address, size):
    if address < 0 or address + size - 1 > _address_mask():
        # Outside the address space (a pointer read from torn memory, minus
        # an offset): no process has memory there.
        raise gdb.MemoryError("Cannot access memory at address 0x%x" % (address & _address_mask()))
    data = bytes(gdb.selected_inferior().read_memory(address, size))
    return int.from_bytes(data, _byte_order())


def _read_int(address, size):
    value = _read_uint(address, size)
    return value - (1 << (8 * size)) if value >> (8 * size - 1) else value


def _read_pointer(address):
    return _read_uint(address, _pointer_size())


def _readable(address, size=1):
    try:
        _read_uint(address, size)
        return True
    except gdb.MemoryError:
        return False


def _read_c_string(address, limit=4096):
    data = b""
    while len(data) < limit:
        chunk = bytes(gdb.selected_inferior().read_memory(address + len(data), 64))
        end = chunk.find(b"\0")
        if end >= 0:
            return (data + chunk[:end]).decode("utf-8", "replace")
        data += chunk
    return data.decode("utf-8", "replace")


# --- ELF files, read as they are on disk --------------------------------------

PT_LOAD, PT_DYNAMIC, PT_NOTE = 1, 2, 4
SHT_SYMTAB = 2
NT_GNU_BUILD_ID = 3


class ElfFile(object):
    """The parts of an ELF file that the checks need, read from the file
    itself: program headers, notes, the static symbol table. A core file's
    bytes are the process's memory as the core file holds it."""

    def __init__(self, path):
        self.path = path
        self._segments = None
        with open(path, "rb") as f:
            ident = f.read(16)
            if len(ident) < 16 or ident[:4] != b"\x7fELF" or ident[4] not in (1, 2) \
                    or ident[5] not in (1, 2):
                raise ValueError("%s is not an ELF file" % path)
            self.wide = ident[4] == 2
            self.order = "<" if ident[5] == 1 else ">"
            header = f.read(48 if self.wide else 36)
        if self.wide:
            fields = struct.unpack(self.order + "HHIQQQIHHHHHH", header)
        else:
            fields = struct.unpack(self.order + "HHIIIIIHHHHHH", header)
        (_, _, _, _, self.phoff, self.shoff, _, _, self.phentsize, self.phnum,
         self.shentsize, self.shnum, _) = fields

    def _read(self, offset, size):
        with open(self.path, "rb") as f:
            f.seek(offset)
            return f.read(size)

    def segments(self):
        """(type, offset, vaddr, filesz, memsz, align) of each program header."""
        if self._segments is None:
            self._segments = self._read_segments()
        return self._segments

    def _read_segments(self):
        data = self._read(self.phoff, self.phnum * self.phentsize)
        result = []
        for i in range(self.phnum):
            entry = data[i * self.phentsize:(i + 1) * self.phentsize]
            if self.wide:
                type_, _, offset, vaddr, _, filesz, memsz, align = \
                    struct.unpack(self.order + "IIQQQQQQ", entry[:56])
            else:
                type_, offset, vaddr, _, filesz, memsz, _, align = \
                    struct.unpack(self.order + "IIIIIIII", entry[:32])
            result.append((type_, offset, vaddr, filesz, memsz, align))
        return result

    def dynamic_address(self):
        for type_, _, vaddr, _, _, _ in self.segments():
            if type_ == PT_DYNAMIC:
                return vaddr
        return None

    def memory(self, address, size):
        """`size` bytes at `address` as a core file holds them, or None if it
        holds none of them there (a segment of the process it left out)."""
        for type_, offset, vaddr, filesz, _, _ in self.segments():
            if type_ == PT_LOAD and vaddr <= address and address + size <= vaddr + filesz:
                data = self._read(offset + address - vaddr, size)
                return data if len(data) == size else None
        return None

    def symbols(self, names):
        """The values of those of `names` that the static symbol table has."""
        data = self._read(self.shoff, self.shnum * self.shentsize)
        sections = []
        for i in range(self.shnum):
            entry = data[i * self.shentsize:(i + 1) * self.shentsize]
            if self.wide:
                _, type_, _, _, offset, size, link, _, _, entsize = \
                    struct.unpack(self.order + "IIQQQQIIQQ", entry[:64])
            else:
                _, type_, _, _, offset, size, link, _, _, entsize = \
                    struct.unpack(self.order + "IIIIIIIIII", entry[:40])
            sections.append((type_, offset, size, link, entsize))
        wanted = set(names)
        found = {}
        for type_, offset, size, link, entsize in sections:
            if type_ != SHT_SYMTAB or not entsize or link >= len(sections):
                continue
            strings = self._read(sections[link][1], sections[link][2])
            table = self._read(offset, size)
            for start in range(0, len(table) - entsize + 1, entsize):
                if self.wide:
                    name, _, _, _, value, _ = struct.unpack(self.order + "IBBHQQ", table[start:start + 24])
                else:
                    name, value, _, _, _, _ = struct.unpack(self.order + "IIIBBH", table[start:start + 16])
                end = strings.find(b"\0", name)
                text = strings[name:end].decode("ascii", "replace")
                if text in wanted:
                    found[text] = value
        return found


def _build_id_of_notes(data, order, align):
    """The GNU build id in a block of ELF notes, as hex, or None."""
    align = max(4, align)
    position = 0
    while position + 12 <= len(data):
        namesz, descsz, type_ = struct.unpack(order + "III", data[position:position + 12])
        name_start = position + 12
        desc_start = name_start + (namesz + align - 1) // align * align
        desc_end = desc_start + descsz
        if desc_end > len(data):
            return None
        if type_ == NT_GNU_BUILD_ID and data[name_start:name_start + namesz] == b"GNU\0":
            return data[desc_start:desc_end].hex()
        position = desc_start + (descsz + align - 1) // align * align
    return None


def _core_file():
    """The core file GDB is reading, or None for a process."""
    match = re.search(r"Local core dump file:\s*`(.*)', file type",
                      gdb.execute("info target", to_string=True))
    return match.group(1) if match else None


def _process_memory_reader():
    """A function that reads the process's own memory, or None where the core
    file has no bytes of its own: GDB would fill those in from the files it
    loaded, which is what is to be checked."""
    core = _core_file()
    if core is None:
        def read(address, size):
            try:
                return bytes(gdb.selected_inferior().read_memory(address, size))
            except gdb.MemoryError:
                return None
        return read
    try:
        elf = ElfFile(core)
    except (OSError, ValueError):
        return lambda address, size: None
    return elf.memory


def _process_build_id(base, read):
    """The build id of the ELF object that the process mapped at `base`, read
    from its ELF header and notes in the process's memory; None if that memory
    is not at hand."""
    ident = read(base, 16)
    if ident is None or ident[:4] != b"\x7fELF" or ident[4] not in (1, 2) or ident[5] not in (1, 2):
        return None
    wide = ident[4] == 2
    order = "<" if ident[5] == 1 else ">"
    header = read(base + 16, 48 if wide else 36)
    if header is None:
        return None
    fields = struct.unpack(order + ("HHIQQQIHHHHHH" if wide else "HHIIIIIHHHHHH"), header)
    phoff, phentsize, phnum = fields[4], fields[8], fields[9]
    table = read(base + phoff, phentsize * phnum)
    if table is None:
        return None
    for i in range(phnum):
        entry = table[i * phentsize:(i + 1) * phentsize]
        if wide:
            type_, _, _, vaddr, _, filesz, _, align = struct.unpack(order + "IIQQQQQQ", entry[:56])
        else:
            type_, _, vaddr, _, filesz, _, _, align = struct.unpack(order + "IIIIIIII", entry[:32])
        if type_ != PT_NOTE:
            continue
        notes = read(base + vaddr, filesz)
        build_id = _build_id_of_notes(notes, order, align) if notes is not None else None
        if build_id:
            return build_id
    return None


def _link_map_entry(basename):
    """(l_addr, l_ld) of the dynamic loader's entry for the library, read from
    the process's link map; None if there is none. The entry named `basename`
    if there is one, else the first one of libconnector.so: GDB may name the
    file by its real path (found through solib-search-path, say), the loader
    by the name it was asked for."""
    try:
        r_debug = int(gdb.parse_and_eval("&_r_debug").cast(gdb.lookup_type("unsigned long")))
    except gdb.error:
        return None
    size = _pointer_size()
    found = None
    try:
        entry = _read_pointer(r_debug + size)  # r_map, after the int r_version
        for _ in range(4096):  # a bound, should the list be torn into a loop
            if not entry:
                break
            name_address = _read_pointer(entry + size)
            name = os.path.basename(_read_c_string(name_address)) if name_address else ""
            if name == basename:
                return _read_pointer(entry), _read_pointer(entry + 2 * size)
            if found is None and name.startswith("libconnector.so"):
                found = _read_pointer(entry), _read_pointer(entry + 2 * size)
            entry = _read_pointer(entry + 3 * size)
    except gdb.MemoryError:
        pass
    return found


def _mangled(variable):
    parts = SLOTS_NAMESPACE.split("::") + [variable]
    return "_ZN" + "".join("%d%s" % (len(part), part) for part in parts) + "E"


def _debug_file_of(build_id):
    """The separate debug file that GDB's debug-file-directory holds for
    `build_id`, or None."""
    for directory in (gdb.parameter("debug-file-directory") or "").split(os.pathsep):
        path = os.path.join(directory, ".build-id", build_id[:2], build_id[2:] + ".debug")
        if directory and os.path.isfile(path):
            return path
    return None


# --- the library and its symbols --------------------------------------------

def _library_objfiles():
    return [o for o in gdb.objfiles()
            if o.filename and getattr(o, "owner", None) is None
            and os.path.basename(o.filename).startswith("libconnector.so")]


def _library_objfile():
    objfiles = _library_objfiles()
    if not objfiles:
        raise ConnectorError(
            "libconnector.so is not loaded in this process (or GDB has not read the "
            "shared libraries yet: with a core file, load the program first).")
    return objfiles[0]


def _gdb_symbol_address(name):
    """The address of the library's variable `name`, from its debug information
    or, without it, from its symbol table; None if neither has it."""
    try:
        value = gdb.parse_and_eval("&'%s'" % name)
    except gdb.error:
        return None
    return int(value.cast(gdb.lookup_type("unsigned long")))


class LibraryBuild(object):
    """The library file GDB loaded, compared with the library the process ran.

    `note` is a line to show above the slots (None: nothing to say);
    symbol_address() finds a variable of the library in the process."""

    def __init__(self):
        objfile = _library_objfile()
        self.filename = objfile.filename
        self.note = None
        self._symbols = None  # variable -> address, when read from a debug file
        self._error = None
        file_id = getattr(objfile, "build_id", None)
        entry = _link_map_entry(os.path.basename(self.filename))
        if entry is None:
            self.note = NOT_CHECKED.format(why="GDB finds no entry for it in the process's link map")
            return
        base, process_dynamic = entry
        try:
            file_dynamic = ElfFile(self.filename).dynamic_address()
        except (OSError, ValueError, struct.error):
            file_dynamic = None
        process_id = _process_build_id(base, _process_memory_reader())
        name = os.path.basename(self.filename)
        if process_id and file_id:
            if process_id == file_id:
                return
            evidence = "build id %s in the process, %s in the file" % (process_id, file_id)
        else:
            if process_id is None:
                missing = ("the core file does not hold the build id of the library the process ran"
                           if _core_file() else "the process's memory holds no build id of the library")
            else:
                missing = "the file has no build id"
            if file_dynamic is None:
                self.note = NOT_CHECKED.format(why=missing + ", and the file's dynamic section is unknown")
                return
            if file_dynamic + base == process_dynamic:
                self.note = NOT_CHECKED.format(
                    why=missing + "; the file's dynamic section is where the process had it")
                return
            evidence = ("the process had its dynamic section at 0x%x, the file puts it at 0x%x (%s)"
                        % (process_dynamic, file_dynamic + base, missing))
        other = OTHER_BUILD.format(name=name, file=self.filename, evidence=evidence)
        debug_file = _debug_file_of(process_id) if process_id else None
        if debug_file is not None:
            variables = [v for _, v in SLOTS] + ["releasing", "timerHoldsObject", "timerFill"]
            try:
                values = ElfFile(debug_file).symbols([_mangled(v) for v in variables])
            except (OSError, ValueError, struct.error):
                values = {}
            self._symbols = {v: base + values[_mangled(v)] for v in variables if _mangled(v) in values}
            if all(v in self._symbols for v in variables if v != "timerFill"):
                self.note = other + "\n" + OTHER_BUILD_READ.format(symbols=debug_file)
                return
        where = ""
        if process_id:
            where = ", <DIR>/.build-id/%s/%s.debug" % (process_id[:2], process_id[2:])
        self._error = other + "\n" + OTHER_BUILD_UNREAD.format(where=where)

    def symbol_address(self, variable):
        if self._error:
            raise ConnectorError(self._error)
        if self._symbols is not None:
            return self._symbols.get(variable)
        return _gdb_symbol_address("%s::%s" % (SLOTS_NAMESPACE, variable))

    def required_address(self, variable):
        address = self.symbol_address(variable)
        if address is None:
            raise ConnectorError(MISSING_SYMBOLS.format(lib=self.filename))
        return address


# --- what a handle holds ----------------------------------------------------

def _vtable_type(object_address):
    """What the first word of the object at `object_address` says of it:
    (type name, address of the whole object, None) for a virtual table with a
    symbol (the offset to the top is in the word two before the vtable's
    address point), else (None, None, why not)."""
    size = _pointer_size()
    vptr = _read_pointer(object_address)  # a gdb.MemoryError: the object is unreadable
    if vptr == 0:
        return None, None, ("no live object at 0x%x (its first word, where an object keeps "
                            "its virtual table pointer, is 0)" % object_address)
    if not _readable(vptr - 2 * size, 2 * size):
        return None, None, ("unknown type at 0x%x (its first word 0x%x, where an object keeps "
                            "its virtual table pointer, is not readable here)" % (object_address, vptr))
    where = gdb.execute("info symbol 0x%x" % vptr, to_string=True)
    match = re.match(r"vtable for (.*?)(?: \+ \d+)? in section ", where)
    if not match:
        return None, None, ("unknown type at 0x%x (its first word 0x%x is not the address of "
                            "a virtual table that GDB has a symbol for)" % (object_address, vptr))
    whole = (object_address + _read_int(vptr - 2 * size, size)) & _address_mask()
    return match.group(1), whole, None


def _dynamic_type(object_address):
    """The dynamic type of the polymorphic object at `object_address` and the
    address of the whole object; a ConnectorError if its first word is no
    virtual table pointer."""
    type_name, whole, problem = _vtable_type(object_address)
    if type_name is None:
        raise ConnectorError(problem)
    return type_name, whole


class Handle(object):
    """A std::shared_ptr read from memory: the stored pointer, and the strong
    and weak counts of its control block (None without a control block, or
    when the control block is not readable)."""

    def __init__(self, address):
        size = _pointer_size()
        self.pointer = _read_pointer(address)
        self.block = _read_pointer(address + size)
        self.strong = self.weak = None
        self.block_readable = True
        if self.block:
            try:
                self.strong = _read_int(self.block + size, 4)
                # The control block counts the strong holders together as
                # one weak holder; the weak count shown is that of the
                # weak_ptrs alone.
                self.weak = _read_int(self.block + size + 4, 4) - (1 if self.strong > 0 else 0)
            except gdb.MemoryError:
                self.block_readable = False

    def describe(self):
        if not self.pointer and not self.block:
            return "empty"
        if not self.block:
            counts = "no control block"
        elif not self.block_readable:
            counts = "control block at 0x%x not readable" % self.block
        else:
            counts = "strong %d, weak %d" % (self.strong, self.weak)
        if not self.pointer:
            return "empty pointer, owns an object: %s" % counts
        try:
            type_name, whole, problem = _vtable_type(self.pointer)
        except gdb.MemoryError:
            return "0x%x (object unreadable), %s" % (self.pointer, counts)
        if type_name is None:
            return "%s, %s" % (problem, counts)
        text = "%s at 0x%x, %s" % (type_name, self.pointer, counts)
        if whole != self.pointer:
            text += ", object at 0x%x" % whole
        return text


def _slot_handle(build, variable):
    return Handle(build.required_address(variable))


def _flag(build, variable):
    return _read_uint(build.required_address(variable), 1) != 0


def _timer_state(build, handle, releasing):
    filled = _flag(build, "timerHoldsObject")
    if releasing:
        # From the release's first step on, getTimer() asks no factory.
        text = ("filled: getTimer() returns this object until the release takes it out"
                if filled else
                "not filled: the release at unload has begun, so getTimer() returns an "
                "empty handle without asking the factory")
    else:
        text = "filled" if filled else "not filled (the next getTimer() asks the factory)"
    if filled != bool(handle.pointer):
        text += ", which disagrees with the handle"
    lock = build.symbol_address("timerFill")
    # The first word of the POSIX mutex inside std::mutex is non-zero while
    # it is held: a getTimer() is asking the factory.
    if lock is not None and _read_uint(lock, 4) != 0:
        text += ", fill lock held (a factory call is under way)"
    return text


def registry_lines(build=None):
    """The lines of `info connector`, one per slot, then the release state."""
    build = build or LibraryBuild()
    releasing = _flag(build, "releasing")
    lines = []
    for name, variable in SLOTS:
        try:
            handle = _slot_handle(build, variable)
        except gdb.MemoryError:
            text = "unreadable (the slot's memory is not in this process or core file)"
        else:
            text = handle.describe()
            if name == "Timer":
                text += "; " + _timer_state(build, handle, releasing)
        lines.append("%-*s  %s" % (NAME_WIDTH, name, text))
    lines.append("release at unload: %s" % (
        "begun (from then on a store keeps nothing and getTimer() asks no factory)"
        if releasing else "not begun"))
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
    _lookup_type(NAMESPACE + "::AConfigServer")
    if expression.strip() == "ConfigServer":
        pointer = _slot_handle(LibraryBuild(), "configServer").pointer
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
    try:
        type_name, whole = _dynamic_type(int(pointer))
    except gdb.MemoryError:
        raise ConnectorError("%s points to 0x%x, which is not readable" % (expression, int(pointer)))
    dynamic = _lookup_type(type_name)
    if not _derives(dynamic, name):
        raise ConnectorError("%s is not an AConfigServer (its type: %s)" % (expression, type_name))
    return gdb.Value(whole).cast(dynamic.pointer()).cast(base.pointer())


class ClientList(object):
    """server.clients_ as its three pointers say: where its entries (handles)
    are, how many, or why the three cannot describe a list (`torn`). Nothing
    is read for an entry until it is listed."""

    def __init__(self, server):
        vector = server["clients_"]["_M_impl"]
        self.start = int(vector["_M_start"])
        self.finish = int(vector["_M_finish"])
        self.end = int(vector["_M_end_of_storage"])
        self.step = 2 * _pointer_size()
        self.count = 0
        self.torn = self._why_torn()

    def _why_torn(self):
        pointers = (self.start, self.finish, self.end)
        if any(pointers) and not all(pointers):
            return "a null pointer among non-null ones"
        if self.finish < self.start:
            return "its finish before its start"
        if self.end < self.finish:
            return "its finish past the end of its storage"
        if (self.finish - self.start) % self.step or (self.end - self.start) % self.step:
            return "not a whole number of %d-byte entries" % self.step
        self.count = (self.finish - self.start) // self.step
        if self.count:
            entries = "%d entr%s" % (self.count, "y" if self.count == 1 else "ies")
            last = self.finish - self.step
            if not _readable(self.start, self.step):
                return "%s, the first at 0x%x not readable" % (entries, self.start)
            if not _readable(last, self.step):
                return "%s, the last at 0x%x not readable" % (entries, last)
        return None

    def pointers(self):
        return "start 0x%x, finish 0x%x, end of storage 0x%x" % (self.start, self.finish, self.end)

    def entries(self, limit):
        """The addresses of the first `limit` entries (all for None)."""
        shown = self.count if limit is None else min(self.count, limit)
        return [self.start + index * self.step for index in range(shown)]


def _print_limit():
    limit = gdb.parameter("print elements")
    return limit if limit else None


class InfoConnector(gdb.Command):
    """The registry of libconnector: each of the eleven slots, empty or with the
dynamic type, address and strong and weak counts of the object it holds, the
time-service slot's fill state and whether the release at unload has begun.
Works on a live process and on a core file, after checking that the library
file GDB loaded is the build the process ran.
Needs the library's symbol table (an unstripped build or libconnector1-dbgsym).

info connector clients EXPR: the clients of the configuration server EXPR."""

    def __init__(self):
        super(InfoConnector, self).__init__("info connector", gdb.COMMAND_STATUS,
                                            gdb.COMPLETE_NONE, True)

    def invoke(self, argument, from_tty):
        if argument.strip():
            raise ConnectorError("unknown argument '%s'; see help info connector" % argument)
        build = LibraryBuild()
        build.symbol_address("releasing")  # another build that cannot be read: say so first
        gdb.write("libconnector slots (%s):\n" % build.filename)
        if build.note:
            gdb.write(build.note + "\n")
        for line in registry_lines(build):
            gdb.write(line + "\n")


class InfoConnectorClients(gdb.Command):
    """The clients registered with a configuration server, in registration
order: info connector clients EXPR, where EXPR is an AConfigServer, a pointer
or a std::shared_ptr to one, or ConfigServer for the one in the registry.
For each, the dynamic type, address and strong and weak counts; at most
`print elements` of them. A list whose pointers do not describe one is
called torn, with its three pointers.
Needs the debug information of the library (-g or libconnector1-dbgsym)."""

    def __init__(self):
        super(InfoConnectorClients, self).__init__("info connector clients", gdb.COMMAND_STATUS,
                                                   gdb.COMPLETE_EXPRESSION)

    def invoke(self, argument, from_tty):
        if not argument.strip():
            raise ConnectorError("usage: info connector clients EXPR")
        server = _config_server(argument)
        clients = ClientList(server)
        address = int(server.address)
        type_name = _dynamic_type(address)[0]
        if clients.torn:
            gdb.write("torn client list of %s at 0x%x: %s (%s)\n" % (
                type_name, address, clients.torn, clients.pointers()))
            return
        gdb.write("%d client%s of %s at 0x%x:\n" % (
            clients.count, "" if clients.count == 1 else "s", type_name, address))
        entries = clients.entries(_print_limit())
        for index, entry in enumerate(entries):
            try:
                text = Handle(entry).describe()
            except gdb.MemoryError:
                text = "unreadable (at 0x%x)" % entry
            gdb.write("  [%d] %s\n" % (index, text))
        if len(entries) < clients.count:
            gdb.write("  ... %d more (set print elements to see them)\n" % (clients.count - len(entries)))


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
        clients = ClientList(self.value)
        if clients.torn:
            return "AConfigServer with a torn client list: %s" % clients.torn
        return "AConfigServer with %d client%s" % (clients.count, "" if clients.count == 1 else "s")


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
