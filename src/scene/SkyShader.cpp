/*
 * Holds the GLSL fragment stage that composes one pixel of the scene as a single string. Its main
 * sets the globals yUp, yVeil, yHi and cs first, because the sky, deck and march functions read
 * them. It then finds the station, plume and craft layers with their distances, and marchSea walks
 * the cloud slab front to back, recording the light gathered and the transmittance left at each
 * layer's distance. Sky or decks fill whatever transmittance remains, the layers are laid in
 * farthest first from those records, and shafts of light are added before highlights are
 * compressed. Output alpha carries a log-scaled distance, not opacity.
 */
#include "scene/ShaderSources.h"

// The scene program's fragment stage: the sky, the decks above and below and the cloud sea
// ray-marched per pixel, with the station, the plume and the craft laid in at their depths.
namespace scene::shadersources
{
// The include line inside the text is not core GLSL, so it must be expanded before compiling. Loop
// bounds are fixed: uSteps above 48 adds no march steps. In lay, front.rgb is light gathered
// before the layer and front.a the transmittance there, so only what lies behind is dimmed: front
// light 0.1, transmittance 0.5, colour 0.5 and a layer of 1.0 at alpha 0.4 give 0.1 + 0.2 + 0.6 *
// 0.4 = 0.54. Distance is clamped to T_MAX, then stored as log2(1 + depth) / log2(27), so 2
// becomes 1/3 and 26 becomes 1; whatever decodes it needs the same T_MAX.
const char* const skyFragment = R"glsl(// Sky and cloud sea.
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
uniform highp sampler2D uCraftDepth;
uniform float uCraftOn;
uniform vec2 uCraftNF;

out vec4 fragColour;

const float PI = 3.14159265;
const float Y_LO = -1.7;
const float Y_DECK_A = -2.1;
const float Y_DECK_B = -4.6;
const float T_MAX = 26.0;
const float T_MARCH = 17.0;
const float RELIEF_H = 1.5;
const vec2 SHEAR = vec2(0.938, -0.346);
const vec3 FLASH_TINT = vec3(0.95, 0.93, 1.0);
const vec3 FLICKER_TINT = vec3(0.9, 0.92, 1.0);
const float NONE = 1e9;

#define SKY_ZEN uPal[0]
#define SKY_HOR uPal[1]
#define SUN uPal[2]
#define HAZE_LO uPal[3]
#define HAZE_HI uPal[4]
#define HAZE_SUN uPal[5]
#define DECK_LIT uPal[6]
#define DECK_DARK uPal[7]
#define VEIL uPal[8]
#define VIRGA uPal[9]
#define SEA_SUN uPal[10]
#define SEA_AMB uPal[11]
#define SEA_DEEP uPal[12]
#define ABYSS uPal[13]
#define DECKB_LO uPal[14]
#define DECKB_HI uPal[15]
#define DECKA_LO uPal[16]
#define DECKA_HI uPal[17]
#define STREAK uPal[18]

float yHi, yUp, yVeil, cs;

// A Hermite step that also holds for a > b (GLSL's smoothstep does not).
float st(float a, float b, float x)
{
    float k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

vec4 N(vec2 uv, float lod) { return textureLod(uNoise2, uv, lod); }
vec4 N3(vec3 p) { return textureLod(uNoise3, p, 0.0); }

uint uhash(uint x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
uint uhash2(ivec2 cell, int seed) { return uhash(uint(cell.x) ^ uhash(uint(cell.y + seed))); }
float h01(uint h) { return float(h >> 8) / 16777216.0; }
float hash12(ivec2 cell, int seed) { return h01(uhash2(cell, seed)); }
vec2 hash22(ivec2 cell, int seed)
{
    uint h = uhash2(cell, seed);
    return vec2(h01(h), h01(uhash(h ^ 0x9E3779B9u)));
}

// ---- Air ----

vec3 hazeColour(vec3 d)
{
    return mix(HAZE_LO, HAZE_HI, st(-0.25, 0.35, d.y)) + HAZE_SUN * exp((dot(d, uSun) - 1.0) * 3.5);
}
float hazeLength(float y) { return mix(mix(19.0, 30.0, st(-1.0, 3.0, y)), 9.0, uStorm); }
vec3 fogTo(vec3 c, vec3 haze, float t, float L) { return mix(haze, c, exp(-t / L)); }

float lodAt(float t, float k) { return max(0.0, log2(uPix * t * k * 256.0)); }
float planeLod(float t, float dy, float k) { return max(0.0, log2(uPix * t * k * 256.0 / max(abs(dy), 0.001))); }
float seaLod(float t, float t0)
{
    float span = uSeaLod > 0.5 ? 0.0 : 0.6 * (0.06 + 0.4 * (t - t0)) * (1.0 + t / 12.0);
    return max(0.0, log2(max(uPix * t, span) * 0.055 * 256.0));
}

// ---- Sky ----

vec3 skyColour(vec3 d)
{
    vec4 K = uSunK;
    vec3 c = mix(SKY_HOR, SKY_ZEN, pow(st(-0.05, 0.65, d.y), 0.7));
    c += SUN * (K.x * exp((cs - 1.0) * 7.0) + K.y * exp((cs - 1.0) * 45.0) + K.z * exp((cs - 1.0) * 400.0));
    c += vec3(1.6, 1.5, 1.3) * K.w * st(0.999950, 0.999985, cs);
    return c;
}

// ---- The deck above and its relief ----

vec2 upperCover(vec2 xz, float lod, float soft)
{
    vec2 q = xz + uWindHi.xz;
    q += (N(q * 0.0125 + vec2(0.71, 0.23), max(lod - 2.06, 0.0)).gb - 0.5) * 4.0;
    vec2 uv = vec2(q.x * 0.42, q.y) * 0.052;
    float n = N(uv, lod).r;
    float m = N(uv * 3.3 + vec2(0.31, 0.77), lod + 1.72).a;
    float v = 0.72 * n + 0.38 * m - 0.08;
    return vec2(st(0.36 - soft, 0.70 + soft, v + 0.12 * uStorm), v);
}

// The same cover value from implicitly filtered reads (uniform control flow only).
float upperCoverValueBiased(vec2 xz)
{
    vec2 q = xz + uWindHi.xz;
    q += (texture(uNoise2, q * 0.0125 + vec2(0.71, 0.23), 1.2).gb - 0.5) * 4.0;
    vec2 uv = vec2(q.x * 0.42, q.y) * 0.052;
    float n = texture(uNoise2, uv, 1.2).r;
    float m = texture(uNoise2, uv * 3.3 + vec2(0.31, 0.77), 1.2 + 1.72).a;
    return 0.72 * n + 0.38 * m - 0.08;
}

vec2 reliefGates(vec3 d, float cover)
{
    float tm = (yUp - 0.75 - uCamP.y) / d.y;
    vec3 pm = uCamP + d * tm;
    vec4 g = N((pm.xz + uWindHi.xz) * 0.0105 + vec2(0.13, 0.57), planeLod(tm, d.y, 0.0105));
    float kb = uBillows * st(0.30, 0.45, g.g);
    float km = uMammatus * st(0.62 - 0.42 * uStorm, 0.74 - 0.42 * uStorm, g.a) * st(0.30, 0.60, cover);
    return vec2(kb, km);
}

// Across-roll offset u (km), the roll's radius faded in from the fronts, and how far inside
// its field the point lies.
vec3 billowFrame(vec2 xz)
{
    vec2 q = xz + 0.85 * uWindHi.xz;
    float s = dot(q, SHEAR);
    float a = dot(q, vec2(-SHEAR.y, SHEAR.x));
    float cell = floor(s / 3.6);
    float field = floor(a / 12.0);
    ivec2 c = ivec2(int(cell), int(field));
    vec2 h = hash22(c, 3);
    float a0 = 12.0 * field + 2.5 + 0.9 * h.x;
    float a1 = 12.0 * field + 9.5 - 0.9 * h.y;
    float inside = min(a - a0, a1 - a);
    float R = 0.62 * (0.85 + 0.3 * hash12(c, 4));
    float u = (fract(s / 3.6) - 0.5) * 3.6 + 0.15 * sin(0.5 * a + 2.1 * cell);
    return vec3(u, R * st(-0.05, 0.5, inside), inside);
}

// A breaking wave hung upside down under the deck: (distance km, outward normal).
vec4 billowSdf(vec3 p, float h, vec3 frame)
{
    float R = frame.y;
    if (R < 0.02)
        return vec4(NONE, 0.0, -1.0, 0.0);
    vec2 x = vec2(frame.x, h);
    float hc = R + 0.03;
    vec2 c0 = vec2(-0.1 * R, hc), c1 = vec2(0.82 * R, hc + 0.48 * R), c2 = vec2(0.42 * R, hc + 0.12 * R);
    float d0 = length(x - c0) - R;
    float d1 = length(x - c1) - 0.42 * R;
    float d2 = length(x - c2) - 0.33 * R;
    float body = min(d0, d1);
    float dist = max(body, -d2);
    vec2 g;
    if (-d2 > body)
        g = -(x - c2);
    else
        g = d0 < d1 ? x - c0 : x - c1;
    if (abs(dist) < 0.3)
        dist += 0.16 * (N3((p + uWindHi) * vec3(1.6, 2.2, 1.6)).g - 0.5) * R / 0.42;
    g = g / max(length(g), 1e-5);
    // Across the shear in the plane, and h grows downward.
    vec3 n = normalize(vec3(SHEAR.x * g.x, -g.y, SHEAR.y * g.x));
    return vec4(dist, n);
}

// Pouches on a jittered lattice: (scaled ellipsoid distance, outward normal).
vec4 mammaSdf(vec3 p, float h)
{
    vec2 g = (p.xz + uWindHi.xz) / 0.75;
    vec2 base = floor(g - 0.5);
    float best = NONE;
    vec3 n = vec3(0.0, -1.0, 0.0);
    for (int k = 0; k < 4; ++k)
    {
        vec2 cell = base + vec2(float(k & 1), float(k >> 1));
        vec2 hh = hash22(ivec2(cell), 17);
        vec2 c = cell + 0.5 + (hh - 0.5) * 0.45;
        float r = 0.50 + 0.14 * hh.x;
        float ry = 0.20 + 0.20 * hh.y;
        vec3 e = vec3((g - c) / r, (h - 0.03) / ry);
        float dist = length(e) - 1.0;
        if (dist < best)
        {
            best = dist;
            n = normalize(vec3(e.x / (r * 0.75), -e.z / ry, e.y / (r * 0.75)));
        }
    }
    return vec4(best, n);
}

vec3 deckRelief(vec3 c, vec3 d, vec3 haze, float j, float kb, float km)
{
    float slab = kb > 0.003 ? RELIEF_H : 0.55;
    float tA = max((yUp - slab - uCamP.y) / d.y, 0.0);
    float tB = (yUp - uCamP.y) / d.y;
    float len = tB - tA;
    if (len <= 0.0)
        return c;
    float nr = min(clamp(ceil(len / 0.12), uRelief, 3.0 * uRelief), 24.0);
    float dt = len / nr;
    vec3 acc = vec3(0.0);
    float T = 1.0;
    float L = 1.4 * hazeLength(yUp);
    vec4 K = uSunK;
    for (int i = 0; i < 24; ++i)
    {
        if (float(i) >= nr)
            break;
        float t = tA + (float(i) + j) * dt;
        vec3 p = uCamP + d * t;
        float h = yUp - p.y;
        vec4 b = vec4(NONE, 0.0, -1.0, 0.0);
        if (kb > 0.003)
            b = billowSdf(p, h, billowFrame(p.xz));
        vec4 m = vec4(NONE, 0.0, -1.0, 0.0);
        if (km > 0.003 && h < 0.5)
            m = mammaSdf(p, h);
        float db = b.x / 0.07, dm = m.x / 0.12;
        float ab = kb * (1.0 - st(-0.7, 0.7, db));
        float am = km * (1.0 - st(-0.6, 0.6, dm));
        float a = max(ab, am);
        if (a > 0.003)
        {
            bool billow = db < dm;
            vec3 n = billow ? b.yzw : m.yzw;
            float light = max(dot(n, uSun) * 0.8 + 0.2, 0.0);
            float under = max(-n.y, 0.0);
            float ao = 0.35 + 0.65 * st(0.0, 0.45, h);
            float glow = billow ? 0.75 : 0.35;
            vec3 col = (DECK_DARK * 0.75 + HAZE_LO * glow * under * under + DECK_LIT * light * 0.7 * K.w) * ao
                     + HAZE_SUN * 0.6 * exp((cs - 1.0) * 4.0) * (1.0 - light) + FLICKER_TINT * uFlicker * 0.5 * under;
            col = fogTo(col, haze, t, L);
            float alpha = min(1.0, 1.4 * a);
            acc += T * alpha * col;
            T *= 1.0 - alpha;
            if (T < 0.03)
            {
                T = 0.0;
                break;
            }
        }
    }
    return acc + T * c;
}

vec3 upperDeck(vec3 c, vec3 d, vec3 haze, float j)
{
    if (d.y <= 0.01)
        return c;

    // The veil, far above.
    float tv = (yVeil - uCamP.y) / d.y;
    vec3 pv = uCamP + d * tv;
    vec2 uvv = (pv.xz + 1.6 * uWindHi.xz) * 0.025;
    float nv = N(vec2(uvv.x * 0.5, uvv.y), planeLod(tv, d.y, 0.025)).g;
    float av = st(0.45, 0.8, nv) * 0.35 * (1.0 - 0.5 * uStorm);
    vec3 veil = fogTo(VEIL * (0.9 + 0.25 * exp((cs - 1.0) * 5.0)), haze, tv, 1.4 * hazeLength(yVeil));
    c = mix(c, veil, av);

    // The deck's underside.
    float t = (yUp - uCamP.y) / d.y;
    vec3 p = uCamP + d * t;
    float soft = 0.12 * (1.0 - st(0.05, 0.25, d.y));
    vec2 cv = upperCover(p.xz, planeLod(t, d.y, 0.052), soft);
    float cover = cv.x, v = cv.y;
    vec2 gates = vec2(0.0);
    if (uBillows + uMammatus > 0.003)
    {
        gates = reliefGates(d, cover);
        gates.x *= 1.0 - st(0.12, 0.19, d.y);
        if (gates.x > 0.0)
        {
            vec3 bf = billowFrame(p.xz);
            float lane = st(0.45, 0.85, abs(bf.x + 0.06) / 0.62) * st(-0.8, 0.4, bf.z);
            cover = max(cover * (1.0 - gates.x * lane), cover * gates.x * 0.15 * (1.0 - lane));
        }
    }
    float thick = st(0.4, 1.0, v + 0.12 * uStorm);
    vec3 cc = mix(DECK_LIT, DECK_DARK, thick) + HAZE_SUN * 0.8 * (1.0 - thick) * exp((cs - 1.0) * 4.0);
    cc *= 0.92 + 0.16 * N((p.xz + uWindHi.xz) * 0.25, planeLod(t, d.y, 0.25)).b;
    cc += FLICKER_TINT * uFlicker * 0.25 * (1.0 - thick);
    cc = fogTo(cc, haze, t, hazeLength(yUp));
    c = mix(c, cc, cover);

    if (gates.x + gates.y > 0.01)
        c = deckRelief(c, d, haze, j, gates.x, gates.y);

    // Virga: rain that never lands, hanging under the thicker parts of the deck.
    if (uVirga >= 0.5)
    {
        float acc = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            if (float(i) >= uVirga)
                break;
            float y = yUp - 1.7 + 1.65 * (float(i) + 0.5) / uVirga;
            float ts = (y - uCamP.y) / d.y;
            if (ts <= 0.0)
                continue;
            vec3 ps = uCamP + d * ts;
            vec2 q = ps.xz + uWindHi.xz;
            float col = N(vec2(q.x * 0.55, q.y) * 0.16, planeLod(ts, d.y, 0.16)).g;
            float gate = st(0.55, 0.78, upperCover(ps.xz, planeLod(ts, d.y, 0.052), 0.0).y);
            float a = st(0.52, 0.72, col) * gate * st(yUp - 1.7, yUp - 0.5, y) * 0.13 * 4.0 / uVirga;
            acc += a * (1.0 - acc);
        }
        float tm = max((yUp - 0.875 - uCamP.y) / d.y, 0.0);
        c = mix(c, fogTo(VIRGA, haze, tm, hazeLength(2.4)), acc);
    }
    return c;
}

// ---- The decks beneath ----

vec3 lowerDecks(vec3 d, vec3 haze)
{
    vec3 c = ABYSS;
    if (d.y >= -0.002)
        return c;

    float tb = (Y_DECK_B - uCamP.y) / d.y;
    vec3 pb = uCamP + d * tb;
    vec2 uvb = (pb.xz + 0.5 * uWindLo.xz) * 0.05;
    float nb = N(vec2(0.45 * uvb.x, uvb.y), planeLod(tb, d.y, 0.05)).g;
    vec3 cb = mix(DECKB_LO, DECKB_HI, nb) * (0.75 + 0.25 * st(-0.2, 0.3, d.y + 0.3));
    cb = fogTo(cb, haze * vec3(0.9, 0.78, 0.68), tb, 7.5);
    c = mix(c, cb, st(0.18, 0.45, nb));

    float ta = (Y_DECK_A - uCamP.y) / d.y;
    vec3 pa = uCamP + d * ta;
    float lodA = planeLod(ta, d.y, 0.06);
    vec2 uva = (pa.xz + 0.8 * uWindLo.xz) * 0.06;
    float n = N(vec2(0.45 * uva.x, uva.y) + 0.5, lodA).r;
    float m = N(2.9 * uva + 0.2, lodA + 1.54).a;
    float v = 0.7 * n + 0.4 * m - 0.05;
    vec3 ca = mix(DECKA_LO, DECKA_HI, st(0.3, 0.9, v)) + HAZE_SUN * 0.4 * exp((cs - 1.0) * 5.0);
    ca = fogTo(ca, haze, ta, hazeLength(Y_DECK_A));
    return mix(c, ca, st(0.30, 0.55, v));
}

// ---- The cloud sea ----

// The sea's top height at xz; aux = (tn.r, tn.g, q.y) for the streaks.
float seaTop(vec2 xz, float gLod, out vec3 aux)
{
    vec2 q = xz + uWindLo.xz;
    vec2 uv = vec2(0.68 * q.x, q.y) * 0.055;
    vec4 tn = N(uv, gLod);
    vec4 tm = N(2.7 * uv + vec2(0.37, 0.11), gLod + 1.43);
    float n = tn.r, m = tm.g;
    float v = 0.7 * n + 0.3 * m;
    float base = -1.25 + 0.55 * (n - 0.5) + 0.28 * (m - 0.5) - 0.7 * (1.0 - st(0.30, 0.42, v));
    float cell = 1.0 - st(0.50 - 0.08 * uStorm, 0.74 - 0.04 * uStorm, v);
    cell = 1.0 - cell * cell * cell;
    float lateral = textureLod(uCorridor, (xz - uCorridorAt.xy) * uCorridorAt.z, 0.0).r * 4.0;
    float corridor = st(mix(0.8, 1.25, uStorm), mix(2.0, 1.75, uStorm), lateral);
    aux = vec3(tn.r, tn.g, q.y);
    return base + cell * corridor * (1.9 + 1.0 * uStorm);
}
float seaTop(vec2 xz, float gLod)
{
    vec3 aux;
    return seaTop(xz, gLod, aux);
}

float rustStreak(vec3 aux)
{
    float band = 0.5 + 0.5 * sin(2.1 * aux.z + 6.0 * (aux.x - 0.5) + 3.0 * (aux.y - 0.5));
    return st(0.40, 0.80, band) * st(0.34, 0.54, aux.y);
}

float lumpEdge(vec3 p, float h) { return h + 0.80 * (N3((p + uWindLo) * 0.30).g - 0.45); }

// (density, lump)
vec2 seaDensity(vec3 p, float top)
{
    float h = top - p.y;
    float density = 0.0, lump = 0.0;
    if (h > -0.9)
    {
        float big = N3((p + uWindLo) * 0.30).g;
        float e0 = h + 0.8 * (big - 0.45);
        lump = big;
        if (e0 > -0.21)
        {
            vec2 mf = N3((p + uWindLo) * 0.78 + vec3(0.37, 0.11, 0.73)).gr;
            float edge = e0 + 0.32 * (mf.x - 0.5) + 0.07 * (mf.y - 0.5);
            lump = clamp(0.6 * big + 0.4 * mf.x, 0.0, 1.0);
            density = st(0.0, 0.12, edge) * (0.75 + 0.25 * mf.x);
        }
    }
    float wy = p.y - 0.12;
    if (abs(wy) < 0.75)
    {
        float w = N3((p + 1.4 * uWindLo) * vec3(1.1, 2.2, 2.0) * 0.9375).b;
        density += st(0.72 - 0.06 * uStorm, 0.88, w) * exp(-(wy / 0.32) * (wy / 0.32)) * (0.40 + 0.5 * uStorm);
    }
    return vec2(density * (1.0 + 0.5 * uStorm), lump);
}

float sunDensity(vec3 p, float gLod)
{
    float h = seaTop(p.xz, gLod) - p.y;
    if (h < -0.9)
        return 0.0;
    return st(0.0, 0.14, lumpEdge(p, h));
}
float sunField(vec3 p, float gLod) { return st(-0.1, 0.3, seaTop(p.xz, gLod) - p.y); }

vec3 lightning(vec3 p, vec4 bolt, float extra)
{
    float k = bolt.w + extra;
    if (k <= 0.001)
        return vec3(0.0);
    vec3 r = p - bolt.xyz;
    return FLASH_TINT * k * 1.8 / (1.0 + 2.0 * dot(r, r));
}

// The shadow of the ship's envelope on the cloud.
float selfShadow(vec3 p)
{
    vec3 C = uCamP + vec3(0.0, 0.06, 0.0);
    float sd = -dot(p - C, uSun);
    if (sd <= 0.0)
        return 0.0;
    vec3 q = p + uSun * sd - C;
    vec3 along = vec3(uSelf.x, 0.0, uSelf.y);
    vec3 side = vec3(uSelf.y, 0.0, -uSelf.x);
    float e = length(vec3(dot(q, along) / 0.15, q.y / 0.035, dot(q, side) / 0.035));
    float w = clamp(0.0032 * sd / 0.035, 0.08, 3.0);
    return min(1.0, 1.0 / (w * w)) * (1.0 - st(max(1.0 - w, 0.0), 1.0 + w, e));
}

// Front-to-back march of the sea slab. layerAt: the three layers' distances; layerOut: the
// light gathered (rgb) and transmittance (a) in front of each.
void marchSea(vec3 d, vec3 haze, float tCap, vec3 glory, bool shade, float j, vec3 layerAt,
              out vec3 acc, out float T, out float tHit, out vec4 layerOut[3])
{
    acc = vec3(0.0);
    T = 1.0;
    tHit = -1.0;
    bool passed[3] = bool[3](false, false, false);

    float t0 = 0.0, t1 = -1.0;
    if (abs(d.y) < 1e-6)
    {
        if (uCamP.y > Y_LO && uCamP.y < yHi)
            t1 = 1e9;
    }
    else
    {
        float ta = (Y_LO - uCamP.y) / d.y, tb = (yHi - uCamP.y) / d.y;
        t0 = max(min(ta, tb), 0.0);
        t1 = max(ta, tb);
    }
    t1 = min(t1, min(tCap, T_MARCH));

    if (t1 > t0)
    {
        vec3 sunC = SEA_SUN, gloryC = SEA_SUN * (glory - 1.0) * 0.45, amb = SEA_AMB, deep = SEA_DEEP;
        float silver = pow(max(cs, 0.0), 6.0) * 0.5;
        float powderK = 0.25 + 0.25 * (1.0 - cs);
        float invL = 1.0 / mix(30.0, 9.0, uStorm);
        float t = t0 + 0.06 * j;
        for (int i = 0; i < 48; ++i)
        {
            if (float(i) >= uSteps || t >= t1)
                break;
            if (T * exp(-t * invL) < uCut)
            {
                acc += T * haze;
                T = 0.0;
                if (tHit < 0.0)
                    tHit = t;
                break;
            }
            for (int k = 0; k < 3; ++k)
                if (! passed[k] && t >= layerAt[k])
                {
                    layerOut[k] = vec4(acc, T);
                    passed[k] = true;
                }
            vec3 p = uCamP + d * t;
            float gLod = seaLod(t, t0);
            vec3 aux;
            float top = seaTop(p.xz, gLod, aux);
            float above = p.y - top;
            float dt;
            if (above > 0.75)
            {
                dt = clamp(0.45 * above, 0.08, 0.6) + 0.03 * t;
            }
            else
            {
                dt = (0.06 + 0.022 * t) * uNearStep;
                vec2 dl = seaDensity(p, top);
                float density = dl.x, lump = dl.y;
                if (density > 0.004)
                {
                    float h = max(-above, 0.0);
                    float tau = (sunDensity(p + 0.10 * uSun, gLod) * 0.10 + sunField(p + 0.40 * uSun, gLod) * 0.25) * 4.5;
                    float beer = exp(-tau);
                    if (shade)
                        beer *= 1.0 - 0.8 * selfShadow(p);
                    float ms = 0.30 * exp(-0.30 * tau) + 0.12 * exp(-0.08 * tau);
                    float powder = 1.0 - powderK * exp(-5.0 * density);
                    float hTop = exp(-1.6 * h);
                    float lift = st(-1.8, 0.6, p.y);
                    float ao = 0.45 + (1.0 + 0.5 * uStorm) * lump;
                    float silverTerm = silver * exp(-6.0 * h) * (1.0 - 0.5 * density);
                    vec3 col = sunC * ((beer * powder + ms) * 0.42 * (0.7 + 0.6 * lump) + silverTerm * beer)
                             + amb * (0.25 + 0.40 * hTop + 0.25 * lift) * powder * ao * (1.0 + 0.7 * uStorm)
                             + deep * (1.0 - hTop) * 0.45 + gloryC * beer * hTop;
                    if (uStreaks > 0.003)
                        col *= mix(vec3(1.0), STREAK, uStreaks * rustStreak(aux) * (0.4 + 0.6 * hTop));
                    col += lightning(p, uFlashA, uGlowA * 0.18) + lightning(p, uFlashB, 0.0) + FLASH_TINT * uFlicker * 0.18;
                    col = fogTo(col, haze, t, hazeLength(p.y));
                    float alpha = 1.0 - exp(-density * 3.6 * dt);
                    acc += T * alpha * col;
                    T *= 1.0 - alpha;
                    if (T < 0.5 && tHit < 0.0)
                        tHit = t;
                    if (T < 0.02)
                    {
                        T = 0.0;
                        break;
                    }
                }
                else
                {
                    dt += max(above - 0.1, 0.0) * 0.35;
                }
            }
            t += dt * (0.8 + 0.4 * j);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (! passed[k])
            layerOut[k] = vec4(acc, T);
}

// ---- The station, the plume and the rays ----

// Entry distance of the ray into an axis-aligned ellipsoid, or -1; n: its normal there.
float ellipsoid(vec3 ro, vec3 rd, vec3 centre, vec3 radii, out vec3 n)
{
    vec3 o = (ro - centre) / radii, v = rd / radii;
    float a = dot(v, v), b = dot(o, v), c = dot(o, o) - 1.0;
    float disc = b * b - a * c;
    n = vec3(0.0, 1.0, 0.0);
    if (disc < 0.0)
        return -1.0;
    float t = (-b - sqrt(disc)) / a;
    if (t <= 0.0)
        return -1.0;
    n = normalize((ro + rd * t - centre) / (radii * radii));
    return t;
}

// The tethered station: colour and alpha, its distance in w of tOut.
vec4 neighbours(vec3 d, out float tOut)
{
    tOut = NONE;
    if (uStation.w <= 0.003)
        return vec4(0.0);
    vec3 S = uStation.xyz;
    vec3 body = vec3(0.34, 0.25, 0.18);
    vec4 best = vec4(0.0);
    vec3 n;
    float t = ellipsoid(uCamP, d, S, vec3(0.11, 0.085, 0.11), n);
    if (t > 0.0)
    {
        best = vec4(body * (0.55 + 0.45 * max(dot(n, uSun), 0.0)) + vec3(0.12, 0.08, 0.04), 1.0);
        tOut = t;
    }
    t = ellipsoid(uCamP, d, S - vec3(0.0, 0.125, 0.0), vec3(0.028, 0.02, 0.028), n);
    if (t > 0.0 && t < tOut)
    {
        best = vec4(body * 0.6, 1.0);
        tOut = t;
    }
    vec2 dxz = d.xz;
    float dd = dot(dxz, dxz);
    if (dd > 1e-8)
    {
        float tc = dot(S.xz - uCamP.xz, dxz) / dd;
        float dist = length(uCamP.xz + dxz * tc - S.xz);
        float width = 0.0006 * tc + 0.004;
        float y = uCamP.y + d.y * tc;
        if (tc > 0.0 && tc < tOut && dist < width && y > S.y - 3.5 && y < S.y - 0.14)
        {
            best = vec4(body * 0.5, (1.0 - dist / width) * 0.7 * st(S.y - 3.5, S.y - 2.0, y));
            tOut = tc;
        }
    }
    return best;
}

// Closest approach of the ray to a segment with a radius varying along it:
// (distance in radii, ray distance, segment parameter); x is large when behind.
vec3 tube(vec3 a, vec3 b, float ra, float rb, vec3 d, out vec3 side)
{
    vec3 ba = b - a, oa = uCamP - a;
    float e = dot(d, ba), f = dot(ba, ba), g = dot(d, oa), hh = dot(ba, oa);
    float denom = f - e * e;
    float u = denom > 1e-8 ? clamp((hh - e * g) / denom, 0.0, 1.0) : 0.0;
    float t = e * u - g;
    if (f > 1e-8)
    {
        // With the ray point fixed, the nearest point of the segment again.
        u = clamp(dot(uCamP + d * t - a, ba) / f, 0.0, 1.0);
        t = dot(a + ba * u - uCamP, d);
    }
    vec3 off = uCamP + d * t - (a + ba * u);
    float dist = length(off);
    side = dist > 1e-6 ? off / dist : -d;
    if (t <= 0.0)
        return vec3(NONE, t, u);
    return vec3(dist / mix(ra, rb, u), t, u);
}

vec4 plume(vec3 d, vec3 haze, out float tOut)
{
    tOut = NONE;
    float top = uPlume.y;
    vec2 drift = uPlumeDrift;
    vec3 B = vec3(uPlume.x, -2.4, uPlume.z);
    vec3 M = vec3(uPlume.x + 0.12 * drift.x, mix(-2.4, top, 0.55), uPlume.z + 0.12 * drift.y);
    vec3 H = vec3(uPlume.x + 0.35 * drift.x, top - 0.35, uPlume.z + 0.35 * drift.y);
    vec3 E = vec3(uPlume.x + 1.7 * drift.x, top + 0.1, uPlume.z + 1.7 * drift.y);
    float rh = 0.70 + 0.35 * st(0.0, 2.5, top);
    float trail = st(0.2, 1.0, length(drift));

    vec3 side, s2;
    vec3 best = tube(B, M, 0.42, 0.58, d, side);
    vec3 r = tube(M, H, 0.58, 0.85 * rh, d, s2);
    if (r.x < best.x) { best = r; side = s2; }
    r = tube(H, H, rh, rh, d, s2);
    if (r.x < best.x) { best = r; side = s2; }
    float ash = 0.0;
    if (trail > 0.01)
    {
        r = tube(H, E, 0.85 * rh, 1.4 * rh, d, s2);
        r.x /= sqrt(trail);
        if (r.x < best.x)
        {
            best = r;
            side = s2;
            vec3 pt = uCamP + d * r.y;
            ash = clamp(length(pt.xz - H.xz) / max(length(E - H), 1e-4), 0.0, 1.0);
        }
    }
    if (best.x > 1.8 || best.y <= 0.0)
        return vec4(0.0);
    float k = best.x, t = best.y;
    vec3 pt = uCamP + d * t;
    vec3 nz = N3(pt * vec3(0.75, 0.6, 0.75) + vec3(0.0, -0.04 * uTime, 0.0)).rgb;
    float edge = k + 0.7 * (nz.g - 0.5) + 0.4 * (nz.r - 0.5);
    float fade = 1.0 - 0.8 * ash;
    float alpha = (1.0 - st(0.3, 1.05, edge)) * fade * 0.95 * uPlume.w;
    if (alpha < 0.003)
        return vec4(0.0);
    float kk = min(k, 1.0);
    vec3 n = normalize(side * kk - d * sqrt(max(1.0 - kk * kk, 0.0)));
    n = normalize(n + (nz - 0.5) * 0.9);
    float lit = clamp(0.45 + 0.55 * dot(n, uSun), 0.0, 1.0);
    vec3 col = mix(vec3(0.11, 0.085, 0.07), vec3(0.46, 0.33, 0.23), lit * (0.25 + 0.75 * uSunK.w)) * (0.85 + 0.3 * nz.b);
    col = mix(col, vec3(0.40, 0.33, 0.28), 0.4 * ash);
    col = fogTo(col, haze, t, 1.15 * hazeLength(1.0));
    tOut = t;
    return vec4(col, alpha);
}

// Light and shadow shafts under the deck, looking round the sun.
vec3 rays(vec3 d, float tEnd)
{
    vec3 w = d * uSun.y - uSun * d.y;
    vec2 dir = w.xz / max(length(w.xz), 0.0001);
    vec2 P0 = (uCamP + uSun * ((yUp - uCamP.y) / max(uSun.y, 0.01))).xz;
    float acc = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        float v = upperCoverValueBiased(P0 + dir * (3.0 + 3.0 * float(i)));
        acc += 0.45 - st(0.36, 0.70, v + 0.12 * uStorm);
    }
    acc /= 3.0;
    float phase = (0.2 + 1.4 * exp((cs - 1.0) * 7.0)) * (1.0 - st(0.990, 0.998, cs)) + 0.3 * exp((-cs - 1.0) * 8.0);
    float depth = 1.0 - exp(-max(tEnd - 2.0, 0.0) / 7.0);
    return (SUN * 0.55 + HAZE_SUN) * uRays * phase * depth * acc * 0.32;
}

void lay(inout vec3 colour, vec4 layer, vec4 front)
{
    colour = front.rgb + front.a * layer.a * layer.rgb + (1.0 - layer.a) * (colour - front.rgb);
}

void main()
{
    yUp = mix(3.3, 2.5, uStorm) + uCamP.y;
    yVeil = 7.5 + uCamP.y;
    yHi = mix(1.6, 2.4, uStorm);

    vec2 ndc = (gl_FragCoord.xy - uWin.xy) / uWin.zw * 2.0 - 1.0 + uJitter;
    vec3 d = normalize(uCamR * ndc.x * uTan.x + uCamU * (ndc.y * uTan.y + uShear) + uCamF);
    cs = dot(d, uSun);
    vec3 haze = hazeColour(d);
    vec2 fp = gl_FragCoord.xy + 5.588238 * uFrame;
    float j = fract(52.9829189 * fract(0.06711056 * fp.x + 0.00583715 * fp.y));

    float tCap = NONE;

    // The station.
    float tS;
    vec4 station = neighbours(d, tS);
    float aNb = station.a * uStation.w;
    if (aNb > 0.99)
        tCap = tS;
    station.rgb = fogTo(station.rgb, haze, tS, hazeLength(0.0) * 1.1);
    station.a = aNb;

    // The plume, never solid.
    float tP = NONE;
    vec4 plumeLayer = vec4(0.0);
    if (uPlume.w > 0.003)
        plumeLayer = plume(d, haze, tP);

    // The craft, drawn beforehand at this pixel.
    float tC = NONE;
    vec4 craft = vec4(0.0);
    bool craftSolid = false;
    if (uCraftOn > 0.5)
    {
        ivec2 px = ivec2(gl_FragCoord.xy);
        vec4 cc = texelFetch(uCraftCol, px, 0);
        if (cc.a > 0.004)
        {
            float z = texelFetch(uCraftDepth, px, 0).r;
            if (z >= 0.99999)
            {
                ivec2 last = textureSize(uCraftDepth, 0) - 1;
                for (int k = 0; k < 9; ++k)
                {
                    ivec2 q = clamp(px + ivec2(k % 3 - 1, k / 3 - 1), ivec2(0), last);
                    z = min(z, texelFetch(uCraftDepth, q, 0).r);
                }
            }
            if (z < 0.99999)
            {
                float n = uCraftNF.x, f = uCraftNF.y;
                tC = 2.0 * n * f / ((f + n) - (2.0 * z - 1.0) * (f - n)) / max(dot(d, uCamF), 0.001);
                vec3 col = cc.rgb / cc.a;
                col = fogTo(col, haze, tC, hazeLength(uCamP.y + d.y * tC) * 1.1);
                craft = vec4(col, cc.a);
                craftSolid = cc.a > 0.99;
                if (craftSolid)
                    tCap = min(tCap, tC);
            }
        }
    }

    // The glory round the antisolar point.
    vec3 glory = vec3(1.0);
    float anti = degrees(acos(clamp(-cs, -1.0, 1.0)));
    bool shade = false;
    if (uGlory > 0.003 && anti < 40.0)
    {
        float th = anti / 40.0;
        vec3 g = texture(uGloryLut, vec2(th * 63.0 / 64.0 + 0.5 / 64.0, 0.5)).rgb;
        g = g * g * sqrt(g);
        glory = 1.0 + uGlory * g * vec3(1.45, 1.5, 1.6);
        shade = anti < 6.0;
    }

    vec3 layerAt = vec3(aNb > 0.0 ? tS : NONE, plumeLayer.a > 0.0 ? tP : NONE, craft.a > 0.0 ? tC : NONE);
    vec3 acc;
    float T, tHit;
    vec4 front[3];
    marchSea(d, haze, tCap, glory, shade, j, layerAt, acc, T, tHit, front);

    vec3 colour = acc;
    if (T > 0.004)
    {
        vec3 bg;
        if (d.y > 0.0)
        {
            bg = upperDeck(skyColour(d), d, haze, j);
            bg = mix(bg, haze, 1.0 - exp(-0.022 / max(d.y, 0.004)));
        }
        else
        {
            bg = lowerDecks(d, haze);
            bg = mix(bg, haze, 1.0 - exp(-0.030 / max(-d.y, 0.004)));
        }
        colour += T * bg;
    }

    // The layers, farthest first.
    vec4 layers[3] = vec4[3](station, plumeLayer, craft);
    float order[3] = float[3](layerAt.x, layerAt.y, layerAt.z);
    int idx[3] = int[3](0, 1, 2);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2 - a; ++b)
            if (order[idx[b]] < order[idx[b + 1]])
            {
                int k = idx[b];
                idx[b] = idx[b + 1];
                idx[b + 1] = k;
            }
    for (int k = 0; k < 3; ++k)
    {
        int i = idx[k];
        if (order[i] < NONE && layers[i].a > 0.0)
            lay(colour, layers[i], front[i]);
    }

    if (uRays > 0.003)
    {
        float tEnd = tHit >= 0.0 ? tHit : T_MAX;
        if (plumeLayer.a > 0.3)
            tEnd = min(tEnd, tP);
        if (craftSolid)
            tEnd = min(tEnd, tC);
        colour += rays(d, tEnd);
    }

    colour += FLASH_TINT * uFlicker * 0.06;
    colour = max(colour, vec3(0.0));
    colour = colour / (1.0 + 0.22 * max(colour - 0.75, vec3(0.0)));

    float depth = tHit >= 0.0 ? tHit : (d.y > 0.0 ? min((yUp - uCamP.y) / d.y, T_MAX) : T_MAX);
    if (aNb > 0.5)
        depth = min(depth, tS);
    if (plumeLayer.a > 0.5)
        depth = min(depth, tP);
    if (craft.a > 0.5 && (craftSolid || tHit < 0.0 || tC < tHit))
        depth = min(depth, tC);
    depth = clamp(depth, 0.0, T_MAX);
    fragColour = vec4(colour, log2(1.0 + depth) / log2(1.0 + T_MAX));
}
)glsl";
} // namespace scene::shadersources
