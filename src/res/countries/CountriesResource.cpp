// Anchors the country database resource library; the resource itself is linked in by CMake.
namespace hc {
int countriesResourceLinked()
{
    return 1;
}
} // namespace hc
