// Finds the connector library's own copy of the LED-state name table, which
// the library does not export: its address is read from the library file's
// symbol table (.symtab, which holds local symbols too) and placed at the
// library's load address.
#ifndef CONNECTOR_TESTS_LIBRARYLEDSTATETABLE_H
#define CONNECTOR_TESTS_LIBRARYLEDSTATETABLE_H

namespace unload_test {

// The address of `mangledName` in the loaded library `soname`; nullptr if the
// library is not loaded, its file has no symbol table, or the name is not in it.
const void* localSymbolAddress(const char* soname, const char* mangledName);

// Writes the addresses of up to `capacity` entries of the loaded connector
// library's LED-state name table (those of stateToName, then those of
// nameToState) to `entries` and returns how many entries it holds; -1 if the
// table was not found.
int libraryLedStateEntries(const void** entries, int capacity);

}  // namespace unload_test

#endif  // CONNECTOR_TESTS_LIBRARYLEDSTATETABLE_H
