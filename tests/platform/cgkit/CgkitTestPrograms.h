// A small vertex and fragment program pair in Cg, shared by the runtime's tests.
#pragma once

namespace CgkitTest
{

constexpr const char* kVertexSource = R"(
struct VertexIn
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};
struct VertexOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};
uniform float4x4 worldViewProjection;
uniform float4 tints[3];
uniform float4x3 bones[2];
VertexOut main(VertexIn IN, float4 instance : TEXCOORD3, uniform float scale)
{
    VertexOut OUT;
    OUT.position = mul(worldViewProjection, IN.position) + instance * scale;
    OUT.uv = IN.uv;
    OUT.colour = IN.colour * tints[1] + mul(bones[1], IN.position.xyz) * 0.0;
    return OUT;
}
)";

constexpr const char* kFragmentSource = R"(
uniform sampler2D diffuse;
float4 main(float2 uv : TEXCOORD0, float4 colour : COLOR0, uniform float4 tint) : COLOR
{
    return texDepth2D(diffuse, uv) * colour * tint * BRIGHTNESS;
}
)";

// The arguments the engine passes for a vertex program of the default profile,
// and a define of the program's own.
constexpr const char* kArguments[] = {"-profileopts",
                                      "MaxLocalParams=256",
                                      "-DtexDepth2Dproj_precise=tex2Dproj",
                                      "-DtexDepth2D_precise=tex2D",
                                      "-DtexDepth2Dproj=tex2Dproj",
                                      "-DtexDepth2D=tex2D",
                                      "-DBRIGHTNESS=1.0",
                                      nullptr};

}  // namespace CgkitTest
