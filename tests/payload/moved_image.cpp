// A DLL whose read-only data holds addresses: mapped a second time under another name it
// cannot lie at its preferred base, so the loader applies its base relocations, and the
// own-file test compares the file with the moved image.
namespace {
int First = 1, Second = 2;
}  // namespace
extern "C" __declspec(dllexport) int* const MovedImageTable[] = {&First, &Second, &First};
extern "C" __declspec(dllexport) int MovedImageSum() { return *MovedImageTable[0] + *MovedImageTable[1]; }
