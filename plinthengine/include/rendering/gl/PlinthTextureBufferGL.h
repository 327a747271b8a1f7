// The GL objects of a texture: PTextureBufferGL is one GL texture object with
// the count of recorded draws that still read it, and PTextureGL<Base> is the
// GL part that each texture shape (2-D, 3-D, cube map) puts over its base: the
// list of its texture objects, created, waited for and deleted alike.
//
// A value copy names the same GL objects as its source. The source keeps
// them: releasing or destroying a copy forgets the names without deleting
// them, so no name is ever deleted twice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "PlinthSharray.h"
#include "rendering/PlinthTexture2DBase.h"
#include "rendering/PlinthTexture3DBase.h"
#include "rendering/PlinthTextureCubeMapBase.h"
#include "rendering/gl/PlinthTextureFormatGL.h"
#include "rendering/gl/PlinthTextureUtilsGL.h"

namespace Plinth::PRendering
{

class PTextureBufferGL : public PBase
{
public:
    // Draw recording adds one per recorded draw that reads the object;
    // playback takes one away after the draw. Safe from any thread.
    void addUse() { std::atomic_ref<int32_t>(m_useCount).fetch_add(1); }
    void removeUse() { std::atomic_ref<int32_t>(m_useCount).fetch_sub(1); }
    int32_t getUseCount() const
    {
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(m_useCount)).load();
    }

    // "PTextureBufferGL", concrete, parent PBase, no members.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // 0: not created. A GL texture name (GLuint).
    uint32_t m_name = 0;
    int32_t m_useCount = 0;
};

template <class Base>
class PTextureGL : public Base
{
public:
    // One texture object, not yet created.
    PTextureGL() { m_buffers.resize(1); }
    PTextureGL(const PTextureGL& source)
        : Base(source), m_buffers(source.m_buffers), m_glObjectsShared(source.hasGLObjects())
    {
    }
    // Lets go of this texture's own objects first.
    PTextureGL& operator=(const PTextureGL& source)
    {
        if (this != &source)
        {
            deleteGLObjects();
            Base::operator=(source);
            m_buffers = source.m_buffers;
            m_glObjectsShared = source.hasGLObjects();
        }
        return *this;
    }
    // Waits until no recorded draw reads the objects and frees the list. The
    // GL objects themselves are deleted by the texture class's release.
    ~PTextureGL()
    {
        waitUntilIdle();
        m_buffers.resize(0);
    }

    // The GL name of that entry; 0 when there is no such entry.
    uint32_t getGLName(uint32_t bufferIndex) const
    {
        return bufferIndex < m_buffers.getCount() ? m_buffers[bufferIndex].m_name : 0;
    }

    // Returns once no entry's use count is 1 or more, looking again every
    // millisecond. Call it without holding the render-context lock: the
    // render thread needs it to play the draws that lower the counts.
    void waitUntilIdle() const
    {
        for (const PTextureBufferGL& buffer : m_buffers)
        {
            while (buffer.getUseCount() >= 1)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    PSharray<PTextureBufferGL> m_buffers;

protected:
    bool hasGLObjects() const
    {
        for (const PTextureBufferGL& buffer : m_buffers)
        {
            if (buffer.m_name != 0)
            {
                return true;
            }
        }
        return false;
    }

    // The checks before GL objects are created: PE_UNKNOWN_ERROR for no format, a format of
    // no valid kind or no target ("Unknown texture format or target."); PE_OUT_OF_RANGE for
    // a mip count (outside input when loaded) that the largest dimension
    // cannot hold, or a largest dimension past GL's limit for the target.
    // Reported under the caller's unit and function.
    PResult checkUpdatable(const char* unit, const char* function, uint32_t largestDimension,
                           uint32_t target) const;

    // GL's largest dimension for a texture of target (a GLenum).
    static uint32_t largestDimensionAllowed(uint32_t target);

    // Calls visit(level, width, height, depth) for every stored level: level
    // 0 only when GL generates the chain (or baseLevelOnly), else levels 0 to
    // m_mipmapCount, each dimension half the last and never below 1.
    template <class Visit>
    void forEachStoredLevel(uint32_t width, uint32_t height, uint32_t depth, bool baseLevelOnly,
                            Visit visit) const
    {
        const uint32_t last = this->generatesMipmaps() || baseLevelOnly ? 0 : this->m_mipmapCount;
        for (uint32_t level = 0; level <= last; ++level)
        {
            visit(level, width, height, depth);
            width = PTextureUtilsGL::NextLevelDimension(width);
            height = PTextureUtilsGL::NextLevelDimension(height);
            depth = PTextureUtilsGL::NextLevelDimension(depth);
        }
    }

    // Gives a list without entries its one entry.
    void ensureOneBuffer()
    {
        if (m_buffers.getCount() == 0)
        {
            m_buffers.resize(1);
        }
    }

    // Defines the storage of the GL object bound to the texture's target
    // from the format's pixel format, internal format and type (GLenums).
    using PAllocateStorage = void (*)(PTextureGL& texture, uint32_t format, uint32_t internalFormat,
                                      uint32_t type);

    // Creates a GL object for every entry that has none: default parameters,
    // then allocate(pixel format, internal format, type) when the format can
    // be used. The caller holds the render-context lock and has checked the
    // format.
    void createGLObjects(uint32_t target, PAllocateStorage allocate);

    // updateBinding of every shape: the checks, then the GL objects with
    // their storage.
    PResult updateBindingOn(const char* unit, const char* function, uint32_t largestDimension,
                            uint32_t target, PAllocateStorage allocate);

    // Waits for the draws that read the objects, then deletes every entry's
    // object (names 0 included, which GL ignores) under the render-context
    // lock and clears the names. Shared objects are only forgotten.
    void deleteGLObjects();

    // Binds the current entry's object (0 when the index is outside the
    // list), builds the chain from level 0 and unbinds, when the texture's
    // mip chain is generated by GL. The caller holds the render-context lock.
    void generateMipmapsOn(uint32_t target) const;

private:
    // The names came from a value copy's source, which deletes them.
    bool m_glObjectsShared = false;
};

// The GL code of the three shapes is compiled once, in the back end.
extern template class PTextureGL<PTexture2DBase>;
extern template class PTextureGL<PTexture3DBase>;
extern template class PTextureGL<PTextureCubeMapBase>;

}  // namespace Plinth::PRendering
