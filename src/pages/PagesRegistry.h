#pragma once

// Puts the built data pages into the page table and registers what they need before the first
// page exists (the bubble view's scheme). Called once at start-up, before the main window.
namespace pages {
void registerPages();
}
