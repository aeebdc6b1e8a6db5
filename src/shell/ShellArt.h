#pragma once

#include <QStringList>

// Every image resource the shell loads by name (tree icons, menu and tool-bar icons, the product
// pictures). The build renders each from src/res/art/icons.txt; tests check that each loads.
namespace shellart {
QStringList resourceNames();
} // namespace shellart
