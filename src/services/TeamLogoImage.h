#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <optional>

// Turns an image file chosen for a team logo into the JPEG bytes the team service stores:
// at most 512 pixels on each side, and as small as the quality steps allow within the budget.
namespace TeamLogoImage {

constexpr int maxSide = 512;
constexpr int defaultBudgetKilobytes = 500;

// The image in the file's bytes (JPEG or PNG; any format Qt's image plugins read), or nothing.
// HEIC needs a HEIF image plugin, which the platform does not ship.
std::optional<QImage> decode(const QByteArray& bytes);

// The source size scaled down to fit within maxSide x maxSide, keeping its proportions;
// a smaller image keeps its size.
QSize targetSize(const QSize& source);

// The JPEG qualities tried, best first: 80, 70, 60, 50, 40 and 30 percent.
QList<int> qualitySteps();

// The scaled image as JPEG at the first quality whose bytes fit in budget x 1024 bytes, else
// the encoding at the lowest quality even when it is still larger. Nothing when the image is
// empty or the last encoding failed. `encodings`, when given, counts the encodings made.
std::optional<QByteArray> prepareLogoData(
    const QImage& image, int budgetKilobytes = defaultBudgetKilobytes, int* encodings = nullptr);

} // namespace TeamLogoImage
