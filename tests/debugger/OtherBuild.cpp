// The one unit of its own in another build of the library (see
// CMakeLists.txt): linked before the library's units, its constants and data
// move every address of theirs, as a change of the sources or of the flags
// would.
namespace {

const int unrelatedConstants[8192] = {1};
int unrelatedData[1024] = {2};

}  // namespace

__attribute__((visibility("hidden"), used)) int unrelatedCode(int index) {
  return unrelatedConstants[index & 8191] * unrelatedData[index & 1023];
}
