// The DLL that the DLL search test plants: found and loaded, it answers its marker.
extern "C" __declspec(dllexport) int PlantedMarker() { return 0x5151; }
