// The one unit of its own in another build of the library (see
// CMakeLists.txt): linked before the library's units, it moves every address
// of theirs, as a change of the sources or of the flags would. Its constants
// are larger than the largest page a target's linker aligns the segments to
// (64 KiB), so that the writable segment, with the dynamic section and the
// slots in it, moves too; the table of addresses adds to the part of that
// segment before the dynamic section.
namespace {

const int unrelatedConstants[24576] = {1};
int unrelatedData[1024] = {2};
int* const unrelatedAddresses[64] = {&unrelatedData[0], &unrelatedData[1]};

}  // namespace

__attribute__((visibility("hidden"), used)) int unrelatedCode(int index) {
  unrelatedData[index & 1023] += unrelatedConstants[index % 24576];
  return *unrelatedAddresses[index & 63];
}
