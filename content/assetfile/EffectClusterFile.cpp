#include "content/assetfile/EffectClusterFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "ObjectModel/PlinthClassLayoutInterface.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthType.h"
#include "PlinthAlign.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "content/assetfile/RuntimeLayout.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthNodeContext.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthShaderStreamDefinition.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace PlinthAssetFile
{

namespace
{

using namespace Plinth::PRendering;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

// The Cg runtime's CG_PROFILE_UNKNOWN: the back end picks the latest profile
// of the program's stage.
constexpr uint32_t kProfileUnknown = 6145;
// GL blend factors.
constexpr uint16_t kSourceAlpha = 0x0302;
constexpr uint16_t kOneMinusSourceAlpha = 0x0303;

// Where a draw's parameter buffer of each frequency is, as the location
// tables number them.
uint32_t Frequency(EffectParameterSource source)
{
    return source == EffectParameterSource::MATERIAL ? PARAMETERS_MATERIAL : PARAMETERS_NODE;
}

bool IsTexture(uint8_t parameterType)
{
    return IsTexture2DParameterType(parameterType) || parameterType == PARAMETER_TYPE_TEXTURE_3D ||
           parameterType == PARAMETER_TYPE_TEXTURE_CUBE;
}

using Plinth::AlignUp;

// Capture records as a writer of another pointer width lays them out (two
// 32-bit words and two pointers); other classes as this program does.
class CaptureRecordLayout final : public Plinth::PClassLayoutInterface
{
public:
    explicit CaptureRecordLayout(uint32_t pointerWidth) : m_pointerWidth(pointerWidth) {}

    uint32_t getPointerSize() const override { return m_pointerWidth; }
    uint32_t getClassSize(const Plinth::PClassDescriptor* descriptor) const override
    {
        return IsCaptureRecord(descriptor) ? 8 + 2 * m_pointerWidth
                                           : PClassLayoutInterface::getClassSize(descriptor);
    }
    uint32_t getClassAlignment(const Plinth::PClassDescriptor* descriptor) const override
    {
        return IsCaptureRecord(descriptor) ? std::max(4u, m_pointerWidth)
                                           : PClassLayoutInterface::getClassAlignment(descriptor);
    }

private:
    static bool IsCaptureRecord(const Plinth::PClassDescriptor* descriptor)
    {
        return descriptor != nullptr &&
               descriptor->isTypeOf(PShaderParameterCaptureBufferTextureBase::GetClassDescriptor());
    }

    uint32_t m_pointerWidth;
};

// A definition laid out: the values the builder writes into the file.
struct LaidOutParameter
{
    EffectParameter parameter;
    uint16_t offset = 0;
    uint16_t size = 0;
};

// Lays the parameters of one buffer out from start with the engine's own
// layout; their end.
uint32_t LayOut(std::vector<LaidOutParameter>& parameters, uint32_t start, uint32_t pointerWidth)
{
    std::vector<PShaderParameterDefinition> definitions(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        definitions[i].m_parameterType = parameters[i].parameter.parameterType;
        definitions[i].m_dataType = parameters[i].parameter.dataType;
    }
    // This program's own records come from its class layouts.
    const CaptureRecordLayout layout(pointerWidth);
    const Plinth::PClassLayoutInterface* records =
        pointerWidth == sizeof(void*) ? Plinth::PClassLayoutInterface::getInstance() : &layout;
    uint32_t total = start;
    if (LayoutShaderParameters(start, definitions.data(), uint32_t(definitions.size()), &total,
                               records) != Plinth::PE_NO_ERROR)
    {
        throw std::runtime_error("the parameters could not be laid out");
    }
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        parameters[i].offset = definitions[i].m_bufferLoc.m_offset;
        parameters[i].size = uint16_t(definitions[i].m_bufferLoc.getByteSize());
    }
    return total;
}

// The file under construction: lists by class, added when first needed, and
// fixup records kept per list until the end, when each list's records are
// grouped by member in object order.
class EffectFileWriter
{
public:
    EffectFileWriter(ByteOrder order, uint32_t pointerWidth)
        : m_pointerWidth(pointerWidth), m_file(NewFile(pointerWidth))
    {
        m_file.byteOrder = order;
        m_order = order;
    }

    // Reserves count objects of a class; the index of the first.
    uint32_t reserve(const std::string& className, uint32_t count)
    {
        Pending& pending = m_pending[className];
        const uint32_t first = pending.count;
        pending.count += count;
        return first;
    }

    // Creates the reserved lists, in a fixed class order.
    void createLists()
    {
        for (const char* name : kListOrder)
        {
            const auto found = m_pending.find(name);
            if (found != m_pending.end() && found->second.count != 0)
            {
                m_lists[name] = m_file.addList(name, found->second.count);
            }
        }
    }

    uint32_t list(const std::string& className) const { return m_lists.at(className); }

    template <class T>
    void set(const std::string& className, uint32_t object, const std::string& path, T value)
    {
        m_file.set(list(className), object, path, value);
    }

    // Element index of a fixed array member (a dotted path).
    template <class T>
    void setElement(const std::string& className, uint32_t object, const std::string& path,
                    uint32_t index, T value)
    {
        InstanceList& target = m_file.lists[list(className)];
        const size_t at = size_t(classLayout(className).size) * object + offsetOf(className, path) +
                          sizeof(T) * index;
        if (at + sizeof(T) > target.objects.size())
        {
            throw std::out_of_range(path + " lies outside the list's objects");
        }
        std::memcpy(target.objects.data() + at, &value, sizeof(T));
    }

    uint32_t offsetOf(const std::string& className, const std::string& path) const
    {
        return m_file.getMemberOffset(className, path);
    }

    // The member field of a fixup record: a member of the class or of one of
    // its parents by its index, a member nested in a class value by its
    // offset in the object.
    uint32_t memberField(const std::string& className, const std::string& path) const
    {
        if (path.find('.') == std::string::npos)
        {
            for (const ClassLayout* level = &classLayout(className); level != nullptr;
                 level = level->parent.empty() ? nullptr : m_file.findClass(level->parent))
            {
                if (level->findMember(path) != nullptr)
                {
                    return m_file.getMemberIndex(level->name, path);
                }
            }
        }
        return OffsetForm(offsetOf(className, path));
    }

    // The same for an engine array: nested, it is found by its element
    // pointer, which the reader takes for the array (its count word at the
    // array's own offset would be taken for a plain number).
    uint32_t arrayField(const std::string& className, const std::string& path) const
    {
        return path.find('.') == std::string::npos ? memberField(className, path)
                                                   : memberField(className, path + ".m_els");
    }

    // A string member (a dotted path to a PString) takes its text.
    void setString(const std::string& className, uint32_t object, const std::string& path,
                   const std::string& text)
    {
        if (text.empty())
        {
            return;
        }
        InstanceList& target = m_file.lists[list(className)];
        const std::vector<uint8_t> data = NameData(text);
        const uint32_t at = target.appendArray(data.data(), uint32_t(data.size()), 1, 2);
        m_arrayFixups[list(className)].push_back(
            {OffsetForm(offsetOf(className, path.empty() ? "m_buffer" : path + ".m_buffer")),
             object, uint32_t(data.size()), at});
    }

    // An engine array of class values (a dotted path) takes count objects of
    // the element class's list from first.
    void setRun(const std::string& className, uint32_t object, const std::string& path,
                const std::string& elementClass, uint32_t first, uint32_t count)
    {
        if (count == 0)
        {
            return;
        }
        m_pointerFixups[list(className)].push_back({arrayField(className, path), object, first,
                                                    list(elementClass), 0, count,
                                                    Format::kNoUserFixup});
    }

    // A pointer member (a dotted path) refers to an object of another list.
    void setPointer(const std::string& className, uint32_t object, const std::string& path,
                    const std::string& targetClass, uint32_t target)
    {
        m_pointerFixups[list(className)].push_back({memberField(className, path), object, target,
                                                    list(targetClass), 0, 0, Format::kNoUserFixup});
    }

    // A member naming a registered kind (a pass type, a render-data type, a
    // context switch) by name; element is its slot in an array of them.
    void setName(const std::string& className, uint32_t object, const std::string& path,
                 const std::string& kind, const std::string& name, uint32_t element = 0)
    {
        m_file.userFixups.push_back({kind, false, NameData(name), {}, {}});
        m_pointerFixups[list(className)].push_back({memberField(className, path), object, 0, 0, 0,
                                                    element,
                                                    uint32_t(m_file.userFixups.size() - 1)});
    }

    // An engine array of pointers takes count slots of its list's pointer
    // table; setPointer or setName then fill them by element.
    void reservePointerSlots(const std::string& className, uint32_t object,
                             const std::string& member, uint32_t count)
    {
        if (count != 0)
        {
            m_file.lists[list(className)].pointerArrayFixups.push_back(
                {m_file.getMemberIndex(className, member), object, count, 0});
        }
    }

    void setPointerElement(const std::string& className, uint32_t object, const std::string& member,
                           uint32_t element, const std::string& targetClass, uint32_t target)
    {
        m_pointerFixups[list(className)].push_back({m_file.getMemberIndex(className, member),
                                                    object, target, list(targetClass), 0, element,
                                                    Format::kNoUserFixup});
    }

    void setNameElement(const std::string& className, uint32_t object, const std::string& member,
                        uint32_t element, const std::string& kind, const std::string& name)
    {
        m_file.userFixups.push_back({kind, false, NameData(name), {}, {}});
        m_pointerFixups[list(className)].push_back({m_file.getMemberIndex(className, member),
                                                    object, 0, 0, 0, element,
                                                    uint32_t(m_file.userFixups.size() - 1)});
    }

    // An engine array of plain class values (a dotted path) takes elements
    // laid out as the element class is, from the list's array data.
    void setObjects(const std::string& className, uint32_t object, const std::string& path,
                    const std::string& elementClass, const std::vector<uint8_t>& elements)
    {
        const ClassLayout& layout = classLayout(elementClass);
        const uint32_t count = uint32_t(elements.size() / layout.size);
        if (count == 0)
        {
            return;
        }
        InstanceList& target = m_file.lists[list(className)];
        const uint32_t at = target.appendObjects(elements.data(), count, layout);
        m_arrayFixups[list(className)].push_back({arrayField(className, path), object, count, at});
    }

    const ClassLayout& classLayout(const std::string& className) const
    {
        const ClassLayout* layout = m_file.findClass(className);
        if (layout == nullptr)
        {
            throw std::invalid_argument("the effect file has no class " + className);
        }
        return *layout;
    }

    // Bytes of count elements of a class, for setObjects.
    std::vector<uint8_t> elements(const std::string& className, uint32_t count) const
    {
        return std::vector<uint8_t>(size_t(classLayout(className).size) * count, 0);
    }

    // Writes a value at a member of element index of such bytes.
    template <class T>
    void put(std::vector<uint8_t>& bytes, const std::string& className, uint32_t index,
             const std::string& path, T value) const
    {
        const size_t at = size_t(classLayout(className).size) * index + offsetOf(className, path);
        std::memcpy(bytes.data() + at, &value, sizeof(value));
    }

    uint32_t pointerWidth() const { return m_pointerWidth; }
    ByteOrder order() const { return m_order; }

    ClusterFile finish()
    {
        for (auto& [index, records] : m_arrayFixups)
        {
            std::stable_sort(records.begin(), records.end(),
                             [](const PArrayFixup& a, const PArrayFixup& b)
                             { return a.m_member < b.m_member; });
            m_file.lists[index].arrayFixups = records;
        }
        for (auto& [index, records] : m_pointerFixups)
        {
            std::stable_sort(records.begin(), records.end(),
                             [](const PPointerFixup& a, const PPointerFixup& b)
                             { return a.m_member < b.m_member; });
            m_file.lists[index].pointerFixups = records;
        }
        return std::move(m_file);
    }

private:
    static constexpr const char* kListOrder[] = {
        "PEffect",
        "PEffectVariant",
        "PSceneRenderPass",
        "PShader",
        "PShaderPass",
        "PShaderVertexProgram",
        "PShaderFragmentProgram",
        "PString",
        "PShaderParameterDefinition",
        "PShaderParameterDefinitionGL",
        "PShaderStreamDefinition",
    };

    struct Pending
    {
        uint32_t count = 0;
    };

    static ClusterFile NewFile(uint32_t pointerWidth)
    {
        return NewFileOfRuntimeClasses(
            {
                PEffect::GetClassDescriptor(),
                PEffectVariant::GetClassDescriptor(),
                PSceneRenderPass::GetClassDescriptor(),
                PShader::GetClassDescriptor(),
                PShaderPass::GetClassDescriptor(),
                PShaderVertexProgram::GetClassDescriptor(),
                PShaderFragmentProgram::GetClassDescriptor(),
                Plinth::GetStringClassDescriptor(),
                PShaderParameterDefinition::GetClassDescriptor(),
                PShaderParameterDefinitionGL::GetClassDescriptor(),
                PShaderStreamDefinition::GetClassDescriptor(),
                PNodeContext::GetClassDescriptor(),
                PShaderParameterCaptureBufferLocation::GetClassDescriptor(),
                PShaderParameterCaptureBufferLocationType::GetClassDescriptor(),
            },
            pointerWidth);
    }

    uint32_t m_pointerWidth;
    ByteOrder m_order;
    ClusterFile m_file;
    std::map<std::string, Pending> m_pending;
    std::map<std::string, uint32_t> m_lists;
    std::map<uint32_t, std::vector<PArrayFixup>> m_arrayFixups;
    std::map<uint32_t, std::vector<PPointerFixup>> m_pointerFixups;
};

// A variant's parameters laid out in their two buffers.
struct LaidOutVariant
{
    std::vector<LaidOutParameter> tweakable;
    std::vector<LaidOutParameter> untweakable;
    uint32_t tweakableSize = 0;
    uint32_t untweakableSize = 0;

    const LaidOutParameter& find(const std::string& name) const
    {
        for (const std::vector<LaidOutParameter>* set : {&tweakable, &untweakable})
        {
            for (const LaidOutParameter& laidOut : *set)
            {
                if (laidOut.parameter.name == name)
                {
                    return laidOut;
                }
            }
        }
        throw std::invalid_argument("a program reads " + name + ", which its variant lacks");
    }
};

LaidOutVariant LayOutVariant(const EffectVariant& variant, uint32_t pointerWidth)
{
    LaidOutVariant laidOut;
    for (const EffectParameter& parameter : variant.parameters)
    {
        (parameter.source == EffectParameterSource::MATERIAL ? laidOut.tweakable
                                                             : laidOut.untweakable)
            .push_back({parameter, 0, 0});
    }
    // A material buffer's values follow its own fields (a size word, the
    // variant and the definitions array); a node buffer's its size word.
    const uint32_t fixedPart = pointerWidth == sizeof(void*) ? uint32_t(kParameterBufferFixedSize)
                                                             : 4 + pointerWidth + 4 + pointerWidth;
    if (!laidOut.tweakable.empty())
    {
        laidOut.tweakableSize = AlignUp<uint32_t>(
            LayOut(laidOut.tweakable, AlignUp<uint32_t>(fixedPart, 4), pointerWidth), 16);
    }
    if (!laidOut.untweakable.empty())
    {
        laidOut.untweakableSize =
            AlignUp<uint32_t>(LayOut(laidOut.untweakable, 4, pointerWidth), 16);
    }
    return laidOut;
}

// A stream binding in the per-draw buffer: two pointers and a buffer index,
// as this program's record holds them or a 32-bit writer's.
uint32_t StreamBindingSize(uint32_t pointerWidth)
{
    return pointerWidth == sizeof(void*) ? uint32_t(sizeof(PShaderParameterCaptureBufferStream))
                                         : 2 * pointerWidth + 4;
}

void WriteDefinition(EffectFileWriter& writer, uint32_t index, const LaidOutParameter& laidOut)
{
    const char* kClass = "PShaderParameterDefinition";
    writer.setString(kClass, index, "m_name", laidOut.parameter.name);
    writer.set(kClass, index, "m_parameterType", laidOut.parameter.parameterType);
    writer.set(kClass, index, "m_dataType", laidOut.parameter.dataType);
    writer.set(kClass, index, "m_arrayElementCount", uint16_t(0));
    writer.set(kClass, index, "m_bufferLoc.m_offset", laidOut.offset);
    writer.set(kClass, index, "m_bufferLoc.m_size", laidOut.size);
}

void WriteState(EffectFileWriter& writer, uint32_t pass, const PShaderPassStateGL& state)
{
    const char* kClass = "PShaderPass";
    auto field = [&](const char* name, auto value)
    { writer.set(kClass, pass, std::string("m_state.") + name, value); };
    field("m_importantState", state.m_importantState);
    const float blendColor[4] = {state.m_blendColor.getX(), state.m_blendColor.getY(),
                                 state.m_blendColor.getZ(), state.m_blendColor.getW()};
    for (uint32_t i = 0; i < 4; ++i)
    {
        writer.setElement(kClass, pass, "m_state.m_blendColor", i, blendColor[i]);
    }
    field("m_blendSourceColor", state.m_blendSourceColor);
    field("m_blendDestinationColor", state.m_blendDestinationColor);
    field("m_blendSourceAlpha", state.m_blendSourceAlpha);
    field("m_blendDestinationAlpha", state.m_blendDestinationAlpha);
    field("m_blendEquationColor", state.m_blendEquationColor);
    field("m_blendEquationAlpha", state.m_blendEquationAlpha);
    field("m_cullFaceMode", state.m_cullFaceMode);
    field("m_depthTestFunc", state.m_depthTestFunc);
    field("m_alphaFuncRefValue", state.m_alphaFuncRefValue);
    field("m_alphaFunc", state.m_alphaFunc);
    field("m_faceMode", state.m_faceMode);
    field("m_polygonModeMode", state.m_polygonModeMode);
    field("m_stencilMode", state.m_stencilMode);
    for (const char* side : {"m_stencilStateFront", "m_stencilStateBack"})
    {
        const PStencilSideStateGL& stencil = std::string(side) == "m_stencilStateFront"
                                                 ? state.m_stencilStateFront
                                                 : state.m_stencilStateBack;
        const std::string at = std::string(side) + ".";
        field((at + "m_stencilOpFail").c_str(), stencil.m_stencilOpFail);
        field((at + "m_stencilOpZFail").c_str(), stencil.m_stencilOpZFail);
        field((at + "m_stencilOpZPass").c_str(), stencil.m_stencilOpZPass);
        field((at + "m_stencilFunc").c_str(), stencil.m_stencilFunc);
        field((at + "m_stencilFuncRef").c_str(), stencil.m_stencilFuncRef);
        field((at + "m_stencilFuncMask").c_str(), stencil.m_stencilFuncMask);
        field((at + "m_stencilMask").c_str(), stencil.m_stencilMask);
    }
    field("m_polygonOffsetFactor", state.m_polygonOffsetFactor);
    field("m_polygonOffsetUnits", state.m_polygonOffsetUnits);
    field("m_lineWidth", state.m_lineWidth);
    field("m_pointSize", state.m_pointSize);
    field("m_pointTexCoordMask", state.m_pointTexCoordMask);
    field("m_flags", state.m_flags);
}

// The cursors of the lists as objects are written: the next object of each
// class, taken in the order the reservations counted them.
class ListCursors
{
public:
    // The index of the first of count objects of the class.
    uint32_t take(const std::string& className, uint32_t count)
    {
        uint32_t& next = m_next[className];
        const uint32_t first = next;
        next += count;
        return first;
    }

private:
    std::map<std::string, uint32_t> m_next;
};

// Every object the effect needs, by class, before any list exists; each
// variant's parameters laid out into laidOut.
void ReserveObjects(EffectFileWriter& writer, const EffectDescription& effect,
                    std::vector<LaidOutVariant>& laidOut)
{
    const size_t contextVariantCount = effect.contextVariants.size();
    writer.reserve("PEffect", 1);
    writer.reserve("PEffectVariant", uint32_t(effect.variants.size()));
    for (const EffectVariant& variant : effect.variants)
    {
        laidOut.push_back(LayOutVariant(variant, writer.pointerWidth()));
        writer.reserve("PShaderParameterDefinition", uint32_t(variant.parameters.size()));
        writer.reserve("PSceneRenderPass", uint32_t(variant.passes.size()));
        for (const EffectScenePass& scenePass : variant.passes)
        {
            if (scenePass.shaders.size() != contextVariantCount)
            {
                throw std::invalid_argument("a scene render pass of type " + scenePass.type +
                                            " holds another number of shaders than the effect "
                                            "has context variants");
            }
            writer.reserve("PShader", uint32_t(scenePass.shaders.size()));
            for (const EffectShader& shader : scenePass.shaders)
            {
                writer.reserve("PShaderPass", uint32_t(shader.passes.size()));
                for (const EffectShaderPass& pass : shader.passes)
                {
                    writer.reserve("PShaderVertexProgram", 1);
                    writer.reserve("PShaderFragmentProgram", 1);
                    // Two program texts and the stream names.
                    writer.reserve("PString", 2 + uint32_t(pass.streams.size()));
                    writer.reserve(
                        "PShaderParameterDefinitionGL",
                        uint32_t(pass.vertex.uniforms.size() + pass.fragment.uniforms.size()));
                    writer.reserve("PShaderStreamDefinition", uint32_t(pass.streams.size()));
                }
            }
        }
    }
}

// The effect: its variants, switches and context variant table.
void WriteEffect(EffectFileWriter& writer, ListCursors& cursors, const EffectDescription& effect)
{
    const uint32_t contextVariantCount = uint32_t(effect.contextVariants.size());
    cursors.take("PEffect", 1);
    writer.setString("PEffect", 0, "m_effectFile", effect.effectFile);
    writer.set("PEffect", 0, "m_numSupportedShaderLODLevels", uint32_t(1));
    writer.reservePointerSlots("PEffect", 0, "m_effectVariants", uint32_t(effect.variants.size()));
    for (uint32_t v = 0; v < effect.variants.size(); ++v)
    {
        writer.setPointerElement("PEffect", 0, "m_effectVariants", v, "PEffectVariant", v);
    }
    writer.reservePointerSlots("PEffect", 0, "m_contextSwitches",
                               uint32_t(effect.contextSwitches.size()));
    for (uint32_t s = 0; s < effect.contextSwitches.size(); ++s)
    {
        writer.setNameElement("PEffect", 0, "m_contextSwitches", s, "PContextSwitch",
                              effect.contextSwitches[s]);
    }
    std::vector<uint8_t> table = writer.elements("PNodeContext", contextVariantCount);
    for (uint32_t c = 0; c < contextVariantCount; ++c)
    {
        const std::vector<uint32_t>& words = effect.contextVariants[c];
        if (words.size() > 1)
        {
            throw std::invalid_argument("a context variant of more than one word");
        }
        writer.put(table, "PNodeContext", c, "m_packedSwitches.m_count", uint32_t(words.size()));
        if (!words.empty())
        {
            // The one word lies in place of the element pointer.
            writer.put(table, "PNodeContext", c, "m_packedSwitches.m_u", words[0]);
        }
    }
    writer.setObjects("PEffect", 0, "m_contextVariantSwitches", "PNodeContext", table);
}

// A run of the variant's parameter definitions, in the order laid out.
void WriteDefinitions(EffectFileWriter& writer, ListCursors& cursors, uint32_t variant,
                      const char* member, const std::vector<LaidOutParameter>& parameters)
{
    const uint32_t first = cursors.take("PShaderParameterDefinition", 0);
    for (const LaidOutParameter& parameter : parameters)
    {
        WriteDefinition(writer, cursors.take("PShaderParameterDefinition", 1), parameter);
    }
    writer.setRun("PEffectVariant", variant, member, "PShaderParameterDefinition", first,
                  uint32_t(parameters.size()));
}

// The per-draw buffer holds the stream bindings of every pass of a shader:
// one definition per stream, laid out one after another from the buffer's
// size word; bytes is the end of the bindings so far.
void WritePassStreams(EffectFileWriter& writer, ListCursors& cursors, const EffectShaderPass& pass,
                      uint32_t passIndex, uint32_t& bytes)
{
    const uint32_t bindingSize = StreamBindingSize(writer.pointerWidth());
    const uint32_t bindingAlignment = std::max(4u, writer.pointerWidth());
    std::vector<uint8_t> streamLocations =
        writer.elements("PShaderParameterCaptureBufferLocation", uint32_t(pass.streams.size()));
    for (uint32_t i = 0; i < pass.streams.size(); ++i)
    {
        const EffectStream& stream = pass.streams[i];
        const uint32_t definition = cursors.take("PShaderStreamDefinition", 1);
        const char* kStream = "PShaderStreamDefinition";
        writer.setName(kStream, definition, "m_renderType", "PRenderDataType", stream.renderType);
        writer.setString(kStream, definition, "m_name", stream.name);
        writer.set(kStream, definition, "m_bufferLoc.m_offset", uint16_t(bytes));
        writer.set(kStream, definition, "m_bufferLoc.m_size", uint16_t(bindingSize));
        writer.set(kStream, definition, "m_dataType", stream.dataType);
        writer.set(kStream, definition, "m_index", uint8_t(0));
        writer.put(streamLocations, "PShaderParameterCaptureBufferLocation", i, "m_offset",
                   uint16_t(bytes));
        bytes = AlignUp<uint32_t>(bytes + bindingSize, bindingAlignment);
    }
    writer.setObjects("PShaderPass", passIndex, "m_streamLocations",
                      "PShaderParameterCaptureBufferLocation", streamLocations);
}

// One program of a pass: the class it is written as, the pass member that
// points at it and the pass's location tables of its values and textures.
struct ProgramStage
{
    const EffectProgram* program;
    const char* programClass;
    const char* member;
    const char* values;
    const char* textures;
};

// The parameters a program reads: uniforms first, then textures, each by
// the frequency of the buffer they come from.
std::vector<const LaidOutParameter*> ParametersRead(const EffectProgram& program,
                                                    const LaidOutVariant& layout)
{
    std::vector<const LaidOutParameter*> read;
    for (const std::string& name : program.uniforms)
    {
        read.push_back(&layout.find(name));
    }
    std::stable_sort(
        read.begin(), read.end(),
        [](const LaidOutParameter* a, const LaidOutParameter* b)
        {
            const bool at = IsTexture(a->parameter.parameterType);
            const bool bt = IsTexture(b->parameter.parameterType);
            return at != bt ? bt : Frequency(a->parameter.source) < Frequency(b->parameter.source);
        });
    return read;
}

// A location table of the pass (its values' or its textures'): an entry
// per parameter read of that kind, with each frequency's start and count,
// and the parameters' GL definitions from firstDefinition. The frequencies
// read are added to frequencies.
void WriteLocationTable(EffectFileWriter& writer, uint32_t passIndex, const std::string& tableName,
                        bool textures, const std::vector<const LaidOutParameter*>& read,
                        uint32_t firstDefinition, uint32_t& frequencies)
{
    std::vector<uint8_t> entries =
        writer.elements("PShaderParameterCaptureBufferLocationType", uint32_t(read.size()));
    uint32_t count = 0;
    uint16_t starts[4] = {0, 0, 0, 0};
    uint16_t counts[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < read.size(); ++i)
    {
        const LaidOutParameter& parameter = *read[i];
        if (IsTexture(parameter.parameter.parameterType) != textures)
        {
            continue;
        }
        const uint32_t frequency = Frequency(parameter.parameter.source);
        if (counts[frequency] == 0)
        {
            starts[frequency] = uint16_t(count);
        }
        ++counts[frequency];
        writer.put(entries, "PShaderParameterCaptureBufferLocationType", count, "m_offset",
                   parameter.offset);
        writer.put(entries, "PShaderParameterCaptureBufferLocationType", count, "m_type",
                   parameter.parameter.dataType);
        ++count;
        frequencies |= 1u << frequency;
        const uint32_t definition = firstDefinition + i;
        writer.setString("PShaderParameterDefinitionGL", definition, "m_name",
                         parameter.parameter.name);
        writer.set("PShaderParameterDefinitionGL", definition, "m_parameterType",
                   parameter.parameter.parameterType);
    }
    entries.resize(count * writer.classLayout("PShaderParameterCaptureBufferLocationType").size);
    for (uint32_t f = 0; f < 4; ++f)
    {
        const std::string at = tableName + ".";
        writer.setElement("PShaderPass", passIndex, at + "m_parameterStart", f, starts[f]);
        writer.setElement("PShaderPass", passIndex, at + "m_parameterCount", f, counts[f]);
    }
    writer.setObjects("PShaderPass", passIndex, tableName + ".m_parameterLocations",
                      "PShaderParameterCaptureBufferLocationType", entries);
}

// A program of a pass: its source, its stream names (the vertex program's),
// what it reads, and the pass's location tables for its uniforms and
// textures. The frequencies read are added to frequencies.
void WriteProgram(EffectFileWriter& writer, ListCursors& cursors, const EffectShaderPass& pass,
                  uint32_t passIndex, const ProgramStage& stage, const LaidOutVariant& layout,
                  uint32_t& frequencies)
{
    const uint32_t program = cursors.take(stage.programClass, 1);
    writer.setPointer("PShaderPass", passIndex, stage.member, stage.programClass, program);
    const uint32_t code = cursors.take("PString", 1);
    writer.setString("PString", code, "", stage.program->source);
    writer.setPointer(stage.programClass, program, "m_source.m_code", "PString", code);
    writer.setString(stage.programClass, program, "m_source.m_entry", stage.program->entry);
    writer.set(stage.programClass, program, "m_source.m_profile", kProfileUnknown);
    if (stage.program == &pass.vertex && !pass.streams.empty())
    {
        const uint32_t names = cursors.take("PString", uint32_t(pass.streams.size()));
        for (uint32_t i = 0; i < pass.streams.size(); ++i)
        {
            writer.setString("PString", names + i, "", pass.streams[i].name);
        }
        writer.setRun(stage.programClass, program, "m_paramsAndStreams.m_streamDefinitions",
                      "PString", names, uint32_t(pass.streams.size()));
    }
    const std::vector<const LaidOutParameter*> read = ParametersRead(*stage.program, layout);
    const uint32_t firstDefinition =
        cursors.take("PShaderParameterDefinitionGL", uint32_t(read.size()));
    writer.setRun(stage.programClass, program, "m_paramsAndStreams.m_parameterDefinitions",
                  "PShaderParameterDefinitionGL", firstDefinition, uint32_t(read.size()));
    WriteLocationTable(writer, passIndex, stage.values, false, read, firstDefinition, frequencies);
    WriteLocationTable(writer, passIndex, stage.textures, true, read, firstDefinition, frequencies);
}

// A shader: its passes with their streams, state and programs, then the
// per-draw buffer's size and the capture buffers its passes read.
void WriteShader(EffectFileWriter& writer, ListCursors& cursors, const EffectShader& shader,
                 uint32_t shaderIndex, const LaidOutVariant& layout)
{
    const uint32_t firstPass = cursors.take("PShaderPass", uint32_t(shader.passes.size()));
    writer.setRun("PShader", shaderIndex, "m_passes", "PShaderPass", firstPass,
                  uint32_t(shader.passes.size()));
    uint32_t perDraw = AlignUp<uint32_t>(4, std::max(4u, writer.pointerWidth()));
    const uint32_t firstStream = cursors.take("PShaderStreamDefinition", 0);
    uint32_t frequencies = 0;
    for (uint32_t k = 0; k < shader.passes.size(); ++k)
    {
        const EffectShaderPass& pass = shader.passes[k];
        const uint32_t passIndex = firstPass + k;
        WritePassStreams(writer, cursors, pass, passIndex, perDraw);
        WriteState(writer, passIndex, pass.state);
        const ProgramStage stages[] = {
            {&pass.vertex, "PShaderVertexProgram", "m_vertexProgram", "m_vertexParameterLocation",
             "m_vertexTexParameterLocation"},
            {&pass.fragment, "PShaderFragmentProgram", "m_fragmentProgram",
             "m_fragmentParameterLocation", "m_fragmentTexParameterLocation"},
        };
        for (const ProgramStage& stage : stages)
        {
            WriteProgram(writer, cursors, pass, passIndex, stage, layout, frequencies);
        }
    }
    const uint32_t streamCount = cursors.take("PShaderStreamDefinition", 0) - firstStream;
    writer.setRun("PShader", shaderIndex, "m_streamDefinitionsForPasses", "PShaderStreamDefinition",
                  firstStream, streamCount);
    if (streamCount != 0)
    {
        frequencies |= SHADER_CAPTURE_PER_DRAW;
        writer.set("PShader", shaderIndex, "m_parameterBufferSize", AlignUp<uint32_t>(perDraw, 16));
    }
    // The location tables' frequency numbers are the mask's bits.
    writer.set("PShader", shaderIndex, "m_parameterBufferFrequenciesRequired", frequencies);
}

// A variant: its parameter definitions and its scene render passes with one
// shader per context variant each.
void WriteVariant(EffectFileWriter& writer, ListCursors& cursors, const EffectVariant& variant,
                  uint32_t v, const LaidOutVariant& layout)
{
    const char* kVariant = "PEffectVariant";
    writer.setPointer(kVariant, v, "m_effect", "PEffect", 0);
    writer.set(kVariant, v, "m_tweakableParameterBufferSize", uint16_t(layout.tweakableSize));
    writer.set(kVariant, v, "m_untweakableParameterBufferSize", uint16_t(layout.untweakableSize));
    WriteDefinitions(writer, cursors, v, "m_tweakableShaderParameterDefinitions", layout.tweakable);
    WriteDefinitions(writer, cursors, v, "m_untweakableShaderParameterDefinitions",
                     layout.untweakable);

    const uint32_t firstScenePass =
        cursors.take("PSceneRenderPass", uint32_t(variant.passes.size()));
    writer.setRun(kVariant, v, "m_sceneRenderPasses", "PSceneRenderPass", firstScenePass,
                  uint32_t(variant.passes.size()));
    uint32_t largestPassCount = 0;
    for (uint32_t p = 0; p < variant.passes.size(); ++p)
    {
        const EffectScenePass& scenePass = variant.passes[p];
        const uint32_t scenePassIndex = firstScenePass + p;
        writer.setName("PSceneRenderPass", scenePassIndex, "m_passType", "PSceneRenderPassType",
                       scenePass.type);
        const uint32_t firstShader = cursors.take("PShader", uint32_t(scenePass.shaders.size()));
        writer.setRun("PSceneRenderPass", scenePassIndex, "m_shaders", "PShader", firstShader,
                      uint32_t(scenePass.shaders.size()));
        for (uint32_t s = 0; s < scenePass.shaders.size(); ++s)
        {
            const EffectShader& shader = scenePass.shaders[s];
            largestPassCount = std::max(largestPassCount, uint32_t(shader.passes.size()));
            WriteShader(writer, cursors, shader, firstShader + s, layout);
        }
    }
    writer.set(kVariant, v, "m_largestShaderPassCount", uint16_t(largestPassCount));
}

}  // namespace

PShaderPassStateGL OpaqueCopyState()
{
    PShaderPassStateGL state;
    state.m_importantState =
        STATEGROUP_BLEND | STATEGROUP_DEPTH_TEST | STATEGROUP_DEPTH_WRITE | STATEGROUP_CULL_FACE;
    state.m_flags = PASSFLAG_COLOR_WRITE_ALL;
    return state;
}

PShaderPassStateGL AlphaBlendState()
{
    PShaderPassStateGL state = OpaqueCopyState();
    state.m_flags |= PASSFLAG_BLEND;
    state.m_blendSourceColor = kSourceAlpha;
    state.m_blendDestinationColor = kOneMinusSourceAlpha;
    state.m_blendSourceAlpha = kSourceAlpha;
    state.m_blendDestinationAlpha = kOneMinusSourceAlpha;
    return state;
}

ClusterFile BuildEffectCluster(const EffectDescription& effect, ByteOrder order,
                               uint32_t pointerWidth)
{
    EffectFileWriter writer(order, pointerWidth);
    std::vector<LaidOutVariant> laidOut;
    ReserveObjects(writer, effect, laidOut);
    writer.createLists();
    ListCursors cursors;
    WriteEffect(writer, cursors, effect);
    for (uint32_t v = 0; v < effect.variants.size(); ++v)
    {
        WriteVariant(writer, cursors, effect.variants[v], v, laidOut[v]);
    }
    return writer.finish();
}

}  // namespace PlinthAssetFile
