#pragma once

// Registers the symbols of the usage statistics (tiles, rank badges, the box's title) with
// the icon provider; idempotent.
void ensureUsageIcons();
