// Fixed tile templates that the world generator stamps into the four bands.
#pragma once
#include <cstdint>
namespace world
{
// One written cell of a template: grid column x and row y (0,0 top left; a few
// members write just outside their box, so x may equal W or y may equal H),
// and the tile id written there.
struct TemplateCell
{
    int16_t x;
    int16_t y;
    uint8_t tile;
};
// One member: the name it logs, its box, and its cells row by row from the top
// (ascending y, then ascending x), each position at most once.
struct FeatureTemplate
{
    const char* className;   // "PreAlphaFeature12"
    const char* loggedName;  // the class name, or the member's own name
    uint32_t width;
    uint32_t height;
    const TemplateCell* cells;
    uint32_t cellCount;
};
constexpr uint32_t kPreAlphaTemplateCount = 49;
constexpr uint32_t kPreBetaTemplateCount = 50;
constexpr uint32_t kPreDeltaTemplateCount = 48;
constexpr uint32_t kPreOmegaTemplateCount = 67;
extern const FeatureTemplate kPreAlphaTemplates[kPreAlphaTemplateCount];
extern const FeatureTemplate kPreBetaTemplates[kPreBetaTemplateCount];
extern const FeatureTemplate kPreDeltaTemplates[kPreDeltaTemplateCount];
extern const FeatureTemplate kPreOmegaTemplates[kPreOmegaTemplateCount];
}  // namespace world
