// Anchors the resource library; the resources themselves are generated and linked in by CMake.
namespace hc {
int resourcesLinked()
{
    return 1;
}
} // namespace hc
