// The modifier-network dynamic mesh: a dynamic mesh whose segments get their
// vertex streams from modifier networks each time they are drawn, and its
// per-mesh-instance companion holding each segment's network instance.
//
// While a draw is recorded (main thread) the instance sizes and writes the
// segment packet into a preprocess ring block; on the render thread, before
// the draw plays, the mesh fills in the packet's run fields and runs it into
// the draw's mapped vertex memory, and the batch waits for it. The objects are
// shared read-only between the two threads and change only while loading.
#pragma once

#include <cstdint>

#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthMeshInstance.h"

namespace Plinth::PDynamicGeometry
{

class PModifierNetworkInstance;

struct PModifierNetworkDynamicMeshSegment : public PBase
{
    // Null: the segment is not computed.
    PModifierNetwork* m_modifierNetwork = nullptr;
    // Indices into the mesh's m_modifierNetworkInputs and
    // m_modifierNetworkOutputs of the segment's groups.
    uint32_t m_segmentInputGroupStart = 0;
    uint32_t m_segmentOutputGroupStart = 0;
    uint32_t m_modifierOutputsAreConsumed = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PModifierNetworkDynamicMesh : public PGeometry::PDynamicMesh
{
public:
    // Where the render thread has mapped a data block's contents for the
    // draw being prepared (null: the block gets nothing).
    using PDataAddressFunction = uint8_t* (*)(PGeometry::PDataBlockGL* block);

    PModifierNetworkDynamicMesh() = default;
    // Deep copies of the arrays; m_mesh, networks and stream data are shared.
    PModifierNetworkDynamicMesh(const PModifierNetworkDynamicMesh& source);
    PModifierNetworkDynamicMesh& operator=(const PModifierNetworkDynamicMesh& source);
    ~PModifierNetworkDynamicMesh() override = default;

    // The given instance, else a new one in the cluster over this mesh, or
    // null.
    PRendering::PDynamicMeshInstance* createInstance(
        PCluster* cluster, PRendering::PDynamicMeshInstance* existing) override;
    // Runs the segment's packet into the blocks' mapped memory (through the
    // installed address function); the block as the handle, or null for a
    // segment without network (the block untouched).
    void* processSegment(uint32_t segment, void* preprocessBlock,
                         PGeometry::PDataBlockGL** vertexBlocks,
                         PGeometry::PIndexDataBlockGL* indexBlock) override;
    void processSegmentWithCounter(uint32_t segment, void* preprocessBlock,
                                   PGeometry::PDataBlockGL** vertexBlocks,
                                   PGeometry::PIndexDataBlockGL* indexBlock,
                                   volatile int32_t* counter, int32_t target) override;
    // Polls the packet's completion word (1 ms sleeps), then clears the
    // block's busy word. A null handle does nothing.
    void waitForSegment(void* handle) override;

    // The run of both process operations with destinations given directly:
    // blockCount blocks, destinations[k] null for a block that needs no data,
    // byteSizes[k] the bytes it can take. An output naming a block past the
    // count, or one too small for the segment's elements, is computed and
    // dropped. completion null: the packet's element count is the completion
    // word. Null for a segment without network (or past the segments).
    PRendering::PPreprocessRingBufferBlock* processSegmentInto(
        uint32_t segment, PRendering::PPreprocessRingBufferBlock* block,
        uint8_t* const* destinations, const uint32_t* byteSizes, uint32_t blockCount,
        uint32_t* completionAddress, uint32_t completionValue) const;

    // Replaces the GL draw back end's address function (null puts it back):
    // for fills outside the render thread's playback.
    static void SetDataAddressFunction(PDataAddressFunction function);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // Refuses (PE_CORRUPT_DATA, reported) a mesh whose segments would make a kernel read
    // or write past a stream: group starts past their arrays, input streams
    // that do not hold the segment's elements inside the file's data,
    // palette indices past the segment's bones, unsound networks.
    static PResult FixInstancesAfterLoading(PInstanceList* list);

    PArray<uint8_t*, 4> m_modifierNetworkInputs;
    PArray<PRenderStream, 4> m_modifierNetworkInputRenderStreams;
    PArray<int32_t, 4> m_modifierNetworkOutputs;
    PArray<PModifierNetworkDynamicMeshSegment, 4> m_segmentInputs;
};

// Declares the mesh's two classes in the module's order.
void DeclareModifierNetworkDynamicMeshClasses();

}  // namespace Plinth::PDynamicGeometry

namespace Plinth::PRendering
{

class PModifierNetworkDynamicMeshInstance : public PDynamicMeshInstance
{
public:
    // m_dynamicMesh must be a PModifierNetworkDynamicMesh.
    explicit PModifierNetworkDynamicMeshInstance(PGeometry::PDynamicMesh* mesh)
        : PDynamicMeshInstance(mesh)
    {
    }
    ~PModifierNetworkDynamicMeshInstance() override = default;

    // drawContext is a PMeshDrawContext. 0 for a segment without network.
    uint32_t getPreprocessDataSize(const void* drawContext) const override;
    // Builds the segment packet into block (a PPreprocessRingBufferBlock); 0.
    PResult writePreprocessData(void* block, const void* drawContext) const override;

    // Over the class's default mesh; false when there is none.
    static bool ConstructDefault(void* block);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PArray<PDynamicGeometry::PModifierNetworkInstance*, 4> m_modifierNetworkInstances;

private:
    // The segment's network, the context filled; null without one.
    const PDynamicGeometry::PModifierNetwork* prepare(
        const void* drawContext, PDynamicGeometry::PModifierSetupContext& context) const;
};

}  // namespace Plinth::PRendering
