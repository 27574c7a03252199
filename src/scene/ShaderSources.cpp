/*
 * Holds the renderer's GLSL as raw string constants and publishes them in one table that is
 * searched by path. The texts depend on each other: the scene pass stores distance in alpha as
 * log2(1 + t) / log2(27), the resolve pass decodes it to find where a point was in the previous
 * frame and hands it on unchanged, and the glass pass decodes it again to hide lightning behind
 * nearer cloud. T_MAX = 26 in the first text and the literal 27.0 in the other two must therefore
 * change together. Only the scene text has an include line, so its expansion needs a virtual text
 * named precision.
 */
#include "scene/ShaderSources.h"

// Each text starts right after its opening delimiter and uses LF line ends only.
namespace scene::shadersources
{
namespace
{
// Needs a draw of three vertices numbered from 0 and no position data. Vertices 0, 1 and 2 land at
// (-1, -1), (3, -1) and (-1, 3); the long edge runs along x + y = 2 and just touches the corner
// (1, 1), so the whole -1..1 square is covered without an inner seam. The sum with aZero makes the
// position depend on a vertex attribute, and any value but 0 would shift the triangle sideways. It
// passes no varyings on: the scene, resolve and glass texts declare no inputs and work out their
// coordinates from gl_FragCoord.
constexpr const char* fullVert = R"glsl(// One triangle that covers the viewport; aZero always reads 0.
in float aZero;

void main()
{
    int i = gl_VertexID;
    gl_Position = vec4((i == 1 ? 3.0 : -1.0) + aZero, i == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)glsl";

// The sky until the full cloud sea replaces it: a gradient from the horizon to the zenith, a
// flat deck below the horizon and the depth log-encoded in alpha, with the interface the frame
// passes feed.
constexpr const char* sceneFrag = R"glsl(// Sky and cloud sea.
#include <precision>
uniform vec2 uRes;
uniform vec4 uWin;
uniform vec3 uCamR, uCamU, uCamF, uCamP;
uniform vec2 uTan;
uniform float uShear;
uniform float uPix;
uniform float uSeaLod;
uniform float uCut;
uniform float uTime;
uniform vec3 uSun;
uniform vec4 uSunK;
uniform vec3 uPal[19];
uniform vec3 uWindLo, uWindHi;
uniform float uStorm;
uniform vec4 uFlashA, uFlashB;
uniform float uGlowA, uFlicker;
uniform vec4 uStation;
uniform vec2 uSelf;
uniform float uSteps, uNearStep, uVirga, uRelief;
uniform float uFrame;
uniform vec2 uJitter;
uniform vec3 uCorridorAt;
uniform float uGlory, uRays, uBillows, uMammatus, uStreaks;
uniform vec4 uPlume;
uniform vec2 uPlumeDrift;
uniform sampler2D uNoise2;
uniform sampler3D uNoise3;
uniform sampler2D uGloryLut;
uniform sampler2D uCorridor;
uniform sampler2D uCraftCol;
uniform sampler2D uCraftDepth;
uniform float uCraftOn;
uniform vec2 uCraftNF;

out vec4 fragColour;

const float T_MAX = 26.0;
const float Y_LO = -1.7;

float encodeDepth(float t) { return log2(1.0 + min(t, T_MAX)) / log2(1.0 + T_MAX); }

void main()
{
    vec2 ndc = (gl_FragCoord.xy - uWin.xy) / uWin.zw * 2.0 - 1.0 + uJitter;
    vec3 d = normalize(uCamR * ndc.x * uTan.x + uCamU * (ndc.y * uTan.y + uShear) + uCamF);
    vec3 sky = mix(uPal[1], uPal[0], smoothstep(0.0, 0.6, max(d.y, 0.0)));
    vec3 colour = sky;
    float depth = T_MAX;
    if (d.y < -0.0005)
    {
        float t = (Y_LO - uCamP.y) / d.y;
        vec2 at = (uCamP.xz + d.xz * t + uWindLo.xz) * 0.05;
        float n = textureLod(uNoise2, at, 0.0).r;
        vec3 deck = mix(uPal[7], uPal[6], clamp(0.35 + 0.6 * n + 0.4 * max(uSun.y, 0.0), 0.0, 1.0));
        float haze = 1.0 - exp(-t / 9.0);
        colour = mix(deck, uPal[3], haze);
        depth = min(t, T_MAX);
    }
    fragColour = vec4(colour, encodeDepth(depth));
}
)glsl";

constexpr const char* resolveFrag = R"glsl(// Temporal accumulation of the scene into the history.
uniform sampler2D uCur;
uniform sampler2D uHist;
uniform sampler2D uCraftNow;
uniform sampler2D uCraftPrev;
uniform vec2 uRes;
uniform vec3 uCamR, uCamU, uCamF, uCamP;
uniform vec2 uTan;
uniform float uShear;
uniform vec3 uPrevR, uPrevU, uPrevF, uPrevP;
uniform vec2 uPrevTan;
uniform float uPrevShear;
uniform float uAlpha;
uniform float uClamp;
uniform float uTaps;
uniform float uReactive;
uniform float uFrame;

out vec4 fragColour;

uint uhash(uint x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void main()
{
    vec2 uv = gl_FragCoord.xy / uRes;
    vec4 cur = texture(uCur, uv);
    float a = uAlpha;
    vec2 prevUv = uv;
    if (a < 0.999)
    {
        vec2 ndc = 2.0 * uv - 1.0;
        vec3 d = normalize(uCamR * ndc.x * uTan.x + uCamU * (ndc.y * uTan.y + uShear) + uCamF);
        float dist = exp2(cur.a * log2(27.0)) - 1.0;
        vec3 v = uCamP + d * dist - uPrevP;
        float z = dot(v, uPrevF);
        float zs = max(z, 0.0001);
        prevUv = vec2(dot(v, uPrevR) / zs / uPrevTan.x, (dot(v, uPrevU) / zs - uPrevShear) / uPrevTan.y) * 0.5 + 0.5;
        if (z <= 0.0 || any(lessThan(prevUv, vec2(0.0))) || any(greaterThan(prevUv, vec2(1.0))))
            a = 1.0;
    }
    if (uReactive > 0.5)
    {
        float k = max(texture(uCraftNow, uv).a, texture(uCraftPrev, prevUv).a);
        a = max(a, 0.85 * smoothstep(0.02, 0.35, k));
    }
    vec3 h = texture(uHist, prevUv).rgb;
    if (uClamp > 0.5)
    {
        vec2 t = 1.0 / uRes;
        vec3 lo = cur.rgb, hi = cur.rgb;
        vec3 s;
        s = texture(uCur, uv + vec2(t.x, 0.0)).rgb; lo = min(lo, s); hi = max(hi, s);
        s = texture(uCur, uv - vec2(t.x, 0.0)).rgb; lo = min(lo, s); hi = max(hi, s);
        s = texture(uCur, uv + vec2(0.0, t.y)).rgb; lo = min(lo, s); hi = max(hi, s);
        s = texture(uCur, uv - vec2(0.0, t.y)).rgb; lo = min(lo, s); hi = max(hi, s);
        if (uTaps >= 6.0)
        {
            s = texture(uCur, uv + t).rgb; lo = min(lo, s); hi = max(hi, s);
            s = texture(uCur, uv - t).rgb; lo = min(lo, s); hi = max(hi, s);
            s = texture(uCur, uv + vec2(t.x, -t.y)).rgb; lo = min(lo, s); hi = max(hi, s);
            s = texture(uCur, uv + vec2(-t.x, t.y)).rgb; lo = min(lo, s); hi = max(hi, s);
        }
        h = clamp(h, lo, hi);
    }
    vec3 rgb = mix(h, cur.rgb, a);
    uvec2 px = uvec2(gl_FragCoord.xy);
    uint n = uhash(px.x ^ uhash(px.y ^ uhash(uint(uFrame) + 0x5EEDu)));
    rgb += (float(n >> 8) / 16777216.0 - 0.5) / 255.0;
    fragColour = vec4(rgb, cur.a);
}
)glsl";

// Rain comes first because its offset moves the scene lookup, and the same moved position supplies
// the depth for the lightning. Each channel has 32 vertices and so 31 segments; a segment takes
// its strength from the w of its end vertex and is skipped at 0 or less. Segments combine by max,
// not by sum, so joints do not brighten. A channel whose centre is 10 away is hidden where the
// scene is nearer than 9.4 and fully visible from 10.1 on. The vignette comes last and so darkens
// the lightning too. Output alpha is 1, so the stored depth ends here.
constexpr const char* glassFrag = R"glsl(// The accumulated scene in the windscreen's window: rain on the glass, the visible lightning
// channels and the pane's vignette.
uniform sampler2D uScene;
uniform vec2 uRes;
uniform vec4 uWin;
uniform vec2 uSceneScale;
uniform vec2 uTexel;
uniform float uTime, uRain, uSpeed, uVignette, uFlicker;
uniform vec3 uCamR, uCamU, uCamF, uCamP;
uniform vec2 uTan;
uniform float uShear;
uniform float uPix;
uniform vec4 uBoltA[32];
uniform vec4 uBoltB[32];
uniform vec4 uBoltC[2];
uniform vec2 uBoltR;

out vec4 fragColour;

const float PI = 3.14159265;

uint uhash(uint x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
uint uhash2(ivec2 cell, uint seed) { return uhash(uint(cell.x) ^ uhash(uint(cell.y) + seed)); }
float h01(uint h) { return float(h >> 8) / 16777216.0; }
float hash12(ivec2 cell, uint seed) { return h01(uhash2(cell, seed)); }
vec2 hash22(ivec2 cell, uint seed)
{
    uint h = uhash2(cell, seed);
    return vec2(h01(h), h01(uhash(h ^ 0x9E3779B9u)));
}

vec3 drops(vec2 w, float layer, float angularCells, float radialCells, float speed)
{
    vec2 q = w - vec2(0.0, -2.6);
    float r = length(q) + 0.02;
    float share = atan(q.y, q.x) / (2.0 * PI) + 0.5;
    vec2 cellAt = vec2(share * angularCells, r * radialCells + 7.0 * layer);
    vec2 f = fract(cellAt);
    vec2 h = hash22(ivec2(floor(cellAt)), uint(13.0 + 7919.0 * layer));
    float present = h.x >= 0.80 - 0.15 * uRain ? 1.0 : 0.0;
    float head = fract(uTime * speed * (0.6 + 0.8 * h.y) + 7.0 * h.x);
    float tail = 0.18 + 0.25 * h.y;
    float dx = (f.x - 0.5 - (h.y - 0.5) * 0.6) * (2.0 * PI * r / angularCells);
    float dy = (f.y - head) / radialCells;
    float width = 0.004 + 0.003 * h.x;
    float along = smoothstep(-tail / radialCells, 0.0, dy) * (dy <= 0.0 ? 1.0 : 0.0);
    float across = 1.0 - smoothstep(0.0, width * (0.5 + along), abs(dx));
    float blob = 1.0 - smoothstep(0.0, 1.6 * width, length(vec2(dx, dy)));
    float m = max(0.7 * across * along, blob) * present;
    vec2 dir = normalize(q);
    vec2 side = vec2(-dir.y, dir.x);
    return vec3((dir * (-0.012 - 0.15 * dy) + side * 2.5 * dx) * m, m);
}

float zig(float s)
{
    float i = floor(s);
    float a = h01(uhash(uint(int(i)) + 0xB017u));
    float b = h01(uhash(uint(int(i) + 1) + 0xB017u));
    float f = s - i;
    return mix(a, b, f * f * (3.0 - 2.0 * f)) - 0.5;
}

vec4 boltVertex(int channel, int i) { return channel == 0 ? uBoltA[i] : uBoltB[i]; }

float channelLight(vec3 d, int channel)
{
    vec3 centre = uBoltC[channel].xyz;
    float radius = channel == 0 ? uBoltR.x : uBoltR.y;
    vec3 toCentre = centre - uCamP;
    float dist = length(toCentre);
    if (dist > radius)
    {
        // Outside the channel's sphere: skip rays outside the cone round it, widened by the glow.
        float cone = asin(clamp(radius / dist, 0.0, 1.0)) + 0.06;
        if (dot(d, toCentre / dist) < cos(min(cone, PI)))
            return 0.0;
    }
    float core = 0.0, glow = 0.0;
    float coreWidth = max(1.2 * uPix, 0.0022);
    for (int i = 1; i < 32; ++i)
    {
        vec4 b = boltVertex(channel, i);
        if (b.w <= 0.0)
            continue;
        vec3 a = boltVertex(channel, i - 1).xyz;
        vec3 seg = b.xyz - a;
        float len2 = max(dot(seg, seg), 1e-12);
        // Closest points of the segment and the ray from the camera along d.
        vec3 w0 = a - uCamP;
        float sd = dot(seg, d);
        float denom = len2 - sd * sd;
        float s = denom > 1e-9 ? clamp((sd * dot(w0, d) - dot(w0, seg)) / denom, 0.0, 1.0) : 0.0;
        vec3 p = a + seg * s;
        float tt = max(dot(p - uCamP, d), 0.01);
        vec3 miss = p - (uCamP + d * tt);
        vec3 acrossDir = cross(seg, d);
        float acrossLen = length(acrossDir);
        acrossDir = acrossLen > 1e-9 ? acrossDir / acrossLen : vec3(0.0);
        float size = sqrt(len2) / tt;
        float fi = float(i);
        float wiggle = (zig(6.0 * s + 7.31 * fi) * 0.17 + zig(19.0 * s + 3.17 * fi) * 0.06) * size * sin(PI * s);
        float off = dot(miss, acrossDir) / tt;
        vec3 rest = miss - acrossDir * dot(miss, acrossDir);
        float angle = length(vec2(off - wiggle, length(rest) / tt));
        core = max(core, b.w * exp(-(angle / coreWidth) * (angle / coreWidth)));
        glow = max(glow, b.w * exp(-angle / 0.012));
    }
    return core + 0.35 * glow;
}

vec3 boltColour(float k) { return vec3(0.75, 0.72, 1.0) * 0.9 * k + vec3(1.0) * 2.4 * max(k - 0.35, 0.0); }

void main()
{
    vec2 px = gl_FragCoord.xy - uWin.xy;
    vec2 uv = px * uSceneScale;
    vec2 w = (px - uWin.zw * 0.5) / uWin.w;

    vec2 offset = vec2(0.0);
    float mask = 0.0;
    if (uRain > 0.01)
    {
        vec3 a = drops(w, 0.0, 140.0, 2.2, 0.16 + 0.12 * uSpeed);
        vec3 b = drops(w, 1.0, 220.0, 3.4, 0.22 + 0.16 * uSpeed);
        offset = (a.xy + b.xy) * uRain;
        mask = max(a.z, b.z) * uRain;
        vec2 g = 90.0 * w;
        ivec2 gi = ivec2(floor(g));
        vec2 gf = fract(g) - 0.5;
        vec2 jitter = hash22(gi, 21u);
        float bead = (1.0 - smoothstep(0.0, 0.18, length(gf - (jitter - 0.5) * 0.6)))
                   * (hash12(gi, 22u) >= 0.86 ? 1.0 : 0.0) * uRain;
        offset += gf * bead * 0.012;
        mask = max(mask, 0.5 * bead);
    }

    vec2 suv = uv + offset * vec2(uWin.w / uWin.z, 1.0);
    vec2 p = max(0.45 * uSceneScale, 0.5 * uTexel);
    vec3 colour = 0.25 * (texture(uScene, suv + vec2(p.x, 0.5 * p.y)).rgb
                        + texture(uScene, suv + vec2(-0.5 * p.x, p.y)).rgb
                        + texture(uScene, suv + vec2(-p.x, -0.5 * p.y)).rgb
                        + texture(uScene, suv + vec2(0.5 * p.x, -p.y)).rgb);
    colour += vec3(0.02, 0.019, 0.018) * mask * (0.6 + 0.8 * uFlicker);

    if (max(uBoltC[0].w, uBoltC[1].w) > 0.003)
    {
        vec2 ndc = px / uWin.zw * 2.0 - 1.0;
        vec3 d = normalize(uCamR * ndc.x * uTan.x + uCamU * (ndc.y * uTan.y + uShear) + uCamF);
        float sceneDistance = exp2(texture(uScene, suv).a * log2(27.0)) - 1.0;
        for (int i = 0; i < 2; ++i)
        {
            if (uBoltC[i].w <= 0.003)
                continue;
            float tb = length(uBoltC[i].xyz - uCamP);
            colour += boltColour(channelLight(d, i)) * uBoltC[i].w
                    * smoothstep(tb - 0.6, tb + 0.1, sceneDistance) * exp(-tb / 14.0);
        }
    }

    vec2 e = px / uWin.zw;
    float edge = smoothstep(0.0, 0.10, e.x) * smoothstep(0.0, 0.10, 1.0 - e.x)
               * smoothstep(0.0, 0.18, e.y) * smoothstep(0.0, 0.14, 1.0 - e.y);
    colour *= mix(1.0, 0.72 + 0.28 * edge, uVignette);
    fragColour = vec4(colour, 1.0);
}
)glsl";

// The craft: meshes bent by their kind's eight animation channels, strands kept at least a
// steady fraction of a pixel wide, projected with the scene camera.
constexpr const char* craftVert = R"glsl(// Craft meshes.
in vec3 aPos;
in vec3 aNrm;
in vec2 aUV;
in vec3 aCol;
in float aKind;
uniform mat3 uM;
uniform vec3 uT;
uniform mat3 uN;
uniform mat3 uView;
uniform vec2 uTan;
uniform float uShear;
uniform vec2 uNF;
uniform float uTime;
uniform float uPhase;
uniform float uJet;
uniform vec4 uChanA[8];
uniform vec4 uChanB[8];
uniform float uPix;
uniform vec2 uJit;
uniform float uScale;
out vec3 vNrm;
out float vCover;
out vec3 vRel;
out vec3 vCol;
out float vKind;
out float vDepth;

// The bell's squeeze: a quick rise, a slow release, never below the jet.
float pulse(float phi)
{
    float f = fract(phi);
    float p = f < 0.35 ? sin(1.5707963 * f / 0.35) : 0.5 + 0.5 * cos(3.1415927 * (f - 0.35) / 0.65);
    return max(p, uJet);
}

void main()
{
    vec3 p = aPos;
    float v = aUV.y;
    float cf = floor(v + 0.0001);
    int c = int(clamp(cf, -1.0, 8.0));
    float ph = v - cf;
    float u = aUV.x;
    float cover = 1.0;
    if (c >= 0 && c < 8)
    {
        vec4 A = uChanA[c];
        float a = 6.2831853 * (uTime / A.y - A.z * u + ph + uPhase);
        if (c == 1 || c == 2 || c == 5)
        {
            float w = pow(max(u, 0.0), 1.5);
            p.xy += A.x * w * (vec2(cos(a), sin(a)) + 0.35 * vec2(sin(0.37 * a + 2.0), cos(0.29 * a)));
            if (c == 2)
            {
                float g = fract(uTime / uChanB[2].x + ph);
                float b = (u - (1.0 - g)) / 0.035;
                p += aNrm * A.w * exp(-b * b);
            }
            if (c == 5)
                p.xy *= 1.0 - uChanA[4].x * pulse(uTime / uChanA[4].y + uPhase);
        }
        else if (c == 3 || c == 6)
        {
            p.x += A.x * u * sin(a);
            p.z += A.x / 3.0 * u * sin(1.3 * a + 1.0);
        }
        else if (c == 4)
        {
            float k = pulse(uTime / uChanA[4].y + uPhase);
            p.xy *= 1.0 - uChanA[4].x * k * u;
            p.z -= uChanA[4].w * k * u;
        }

        float r0 = uChanB[c].y;
        if ((c == 1 || c == 2 || c == 5 || c == 6 || c == 7) && r0 > 0.0)
        {
            // A strand thinner than a pixel is drawn a pixel wide and fainter instead of blinking.
            float depth = (uView * (uM * p + uT)).z;
            float wanted = 0.75 * depth * 1000.0 * uPix / uScale;
            if (wanted > r0)
            {
                p += aNrm * (wanted - r0);
                cover = r0 / wanted;
            }
        }
    }

    vec3 rel = uM * p + uT;
    vec3 e = uView * rel;
    vNrm = uN * aNrm;
    vCover = cover;
    vRel = rel;
    vCol = aCol;
    vKind = aKind;
    vDepth = e.z;

    float n = uNF.x, f = uNF.y;
    gl_Position = vec4(e.x / uTan.x - uJit.x * e.z,
                       (e.y - uShear * e.z) / uTan.y - uJit.y * e.z,
                       e.z * (f + n) / (f - n) - 2.0 * f * n / (f - n),
                       e.z);
}
)glsl";

// Matte, metal, glass and lamp surfaces under the sun, the sky, the lightning and haze;
// premultiplied sRGB out. Pass 0 takes the solid surfaces, pass 1 glass and thin strands.
constexpr const char* craftFrag = R"glsl(// Craft meshes.
in vec3 vNrm;
in float vCover;
in vec3 vRel;
in vec3 vCol;
in float vKind;
in float vDepth;
uniform vec3 uSun;
uniform vec3 uSunCol;
uniform vec3 uSky;
uniform vec3 uLow;
uniform vec3 uHaze;
uniform float uHazeLen;
uniform vec4 uFlash;
uniform vec4 uFlash2;
uniform vec3 uFlashCol;
uniform float uFlicker;
uniform float uFade;
uniform float uPass;
uniform vec2 uNF;
out vec4 fragColour;

float stroke(vec4 s, vec3 N)
{
    vec3 L = s.xyz - vRel;
    float d = length(L);
    return s.w * 1.8 / (1.0 + 2.0 * d * d) * (0.35 + 0.65 * max(dot(N, L) / max(d, 0.0001), 0.0));
}

void main()
{
    bool glass = vKind > 1.5 && vKind < 2.5;
    bool thin = vCover < 0.999;
    if ((uPass < 0.5) == (glass || thin))
        discard;

    vec3 V = normalize(-vRel);
    vec3 N = normalize(vNrm);
    if (dot(N, V) < 0.0)
        N = -N;
    vec3 base = pow(max(vCol, vec3(0.0)), vec3(2.2));
    float ndl = max(dot(N, uSun), 0.0);
    vec3 ambient = mix(uLow, uSky, 0.5 + 0.5 * N.y);
    vec3 flash = uFlashCol * (stroke(uFlash, N) + stroke(uFlash2, N) + uFlicker * 0.18);
    vec3 R = reflect(-V, N);
    vec3 env = mix(uLow, uSky, 0.5 + 0.5 * R.y);

    bool lamp = vKind > 2.5;
    vec3 colour;
    float alpha = 1.0;
    if (lamp)
        colour = base * 2.4;
    else if (glass)
    {
        float F = 0.04 + 0.96 * pow(1.0 - clamp(dot(N, V), 0.0, 1.0), 5.0);
        colour = base * (ambient * 0.55 + uSunCol * (0.25 + 0.5 * ndl) * 0.5 + flash) + env * F
                 + uSunCol * pow(max(dot(R, uSun), 0.0), 60.0);
        alpha = clamp(0.3 + 0.65 * F, 0.0, 1.0);
    }
    else if (vKind > 0.5)
        colour = base * (uSunCol * ndl * 0.55 + ambient * 0.45 + flash) + base * env * 0.5
                 + uSunCol * base * pow(max(dot(R, uSun), 0.0), 30.0) * 1.5;
    else
        colour = base * (uSunCol * ndl + ambient + flash);

    if (uHazeLen > 0.0)
    {
        float fog = 1.0 - exp(-length(vRel) / uHazeLen);
        vec3 haze = uHaze + uSunCol * 0.18 * pow(max(dot(-V, uSun), 0.0), 8.0);
        colour = mix(colour, haze, lamp ? fog * 0.55 : fog);
    }

    alpha *= uFade * vCover;
    fragColour = vec4(pow(max(colour, vec3(0.0)), vec3(1.0 / 2.2)) * alpha, alpha);
}
)glsl";

// Expects four vertices in strip order: the two low bits of the index give the corners (0, 0), (1,
// 0), (0, 1) and (1, 1). uRect holds the centre and then the half size, and uRot the cosine and
// sine, which must have unit length or the quad changes size. The turn comes before the shift, so
// it goes round the quad's centre. With uRect (100, 50, 20, 10), no turn and a 200 by 100 stage,
// vertex 3 lies at (120, 60), vDown is 0.6 and the position is (0.2, -0.2). vDown follows the
// turned corner, so light graded by height stays fixed to the stage.
constexpr const char* cabinVert = R"glsl(// One cabin art layer as a turned quad on the stage (y down).
in float aZero;
uniform vec4 uRect;
uniform vec2 uRot;
uniform vec2 uStage;
out vec2 vUv;
out float vDown;

void main()
{
    int i = gl_VertexID;
    vec2 c = vec2(float(i & 1), float(i >> 1));
    vec2 p = (2.0 * c - 1.0) * uRect.zw;
    p = vec2(p.x * uRot.x - p.y * uRot.y, p.x * uRot.y + p.y * uRot.x) + uRect.xy;
    vUv = c;
    vDown = p.y / uStage.y;
    gl_Position = vec4(p.x / uStage.x * 2.0 - 1.0 + aZero, 1.0 - p.y / uStage.y * 2.0, 0.0, 1.0);
}
)glsl";

// Colours stay premultiplied, so both lifts cap rgb at the pixel's alpha. The flash is computed
// from the unlit colour and mixed in after the storm, so uMix.y = 1 replaces the storm look
// entirely. With uDrum.y above 0 the quad shows a turning cylinder: asin maps height to angle, so
// with uDrum.z = 2 the quad spans -90 to 90 degrees, and brightness falls from 1 in the middle to
// 0.3 at the edges. Gradients are taken before fract, since the jump at the wrap would otherwise
// select a far too coarse mip level. uOff fades all four channels together, but only outside the
// drum branch.
constexpr const char* cabinFrag = R"glsl(// One cabin art layer lit for the storm and the lightning flash; premultiplied output.
uniform sampler2D uClean;
uniform vec2 uMix;
uniform vec4 uStorm;
uniform vec2 uStormLift;
uniform vec4 uFlashLift;
uniform vec4 uDrum;
uniform float uOff;
in vec2 vUv;
in float vDown;
out vec4 fragColour;

vec4 lit(vec4 c)
{
    vec4 m = c;
    if (uMix.x > 0.0)
    {
        float k = uStorm.a + uStormLift.x * (1.0 - smoothstep(0.0, uStormLift.y, vDown));
        m = mix(m, vec4(min(c.rgb * uStorm.rgb * k, vec3(c.a)), c.a), uMix.x);
    }
    if (uMix.y > 0.0)
        m = mix(m, vec4(min(c.rgb + uFlashLift.rgb * uFlashLift.a * c.a, vec3(c.a)), c.a), uMix.y);
    return m;
}

void main()
{
    if (uDrum.y > 0.0)
    {
        float theta = asin(clamp((vUv.y - 0.5) * uDrum.z, -1.0, 1.0));
        vec2 u = vec2(vUv.x, (uDrum.x + 0.5 + uDrum.w * theta) / uDrum.y);
        vec2 gx = dFdx(u), gy = dFdy(u);
        vec4 c = lit(textureGrad(uClean, vec2(u.x, fract(u.y)), gx, gy));
        float ct = cos(theta);
        fragColour = vec4(c.rgb * (0.3 + 0.7 * ct * ct * ct), 1.0);
    }
    else
    {
        fragColour = lit(texture(uClean, vUv, -0.3)) * (1.0 - uOff);
    }
}
)glsl";
} // namespace

// The lookup compares the full path and also checks the third column against the path's last
// component, so a row where the two disagree is never found; it does not read the second column.
// The first match wins, so a repeated path would hide the later row, while the order of rows is
// otherwise free. Each view is measured up to the terminating zero and points into a string
// literal, so it stays valid for the whole run. The craft pair and the cabin pair must keep the
// names and types of their varyings equal, or the programs will not link.
const ShaderEntry entries[] = {
    { "kestrine/full.vert", "kestrine_full_vert", "full.vert", fullVert },
    { "kestrine/scene.frag", "kestrine_scene_frag", "scene.frag", sceneFrag },
    { "kestrine/resolve.frag", "kestrine_resolve_frag", "resolve.frag", resolveFrag },
    { "kestrine/glass.frag", "kestrine_glass_frag", "glass.frag", glassFrag },
    { "kestrine/craft.vert", "kestrine_craft_vert", "craft.vert", craftVert },
    { "kestrine/craft.frag", "kestrine_craft_frag", "craft.frag", craftFrag },
    { "kestrine/cabin.vert", "kestrine_cabin_vert", "cabin.vert", cabinVert },
    { "kestrine/cabin.frag", "kestrine_cabin_frag", "cabin.frag", cabinFrag },
};
// Must follow the table, because sizeof needs the complete array type. The count, 8 for the rows
// above, follows by itself when a row is added or removed; the lookup relies on it because a
// ShaderLibrary holds only a pointer to the first row, and the table has no end marker.
const std::size_t entryCount = sizeof (entries) / sizeof (entries[0]);
} // namespace scene::shadersources
