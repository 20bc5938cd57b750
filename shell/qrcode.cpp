/*
 * Encodes a short byte string as a 29x29 QR symbol of one fixed size and error correction level,
 * and reads the mask number back from such a symbol. qrEncode() packs the payload into 44 data
 * codewords, appends 26 check codewords computed by eccFor(), and lays the bits around the fixed
 * patterns of baseMatrix(). It does so once for each of the eight masks and keeps the grid that
 * score() rates lowest. The field tables, generator polynomial and base matrix are built on first
 * use and then shared unchanged. The format cell functions serve both writing and reading, so the
 * two sides agree on positions.
 */
#include "shell/qrcode.h"

#include <array>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Side = 29;
constexpr int Cells = Side * Side;
constexpr int DataCodewords = 44;
constexpr int EccCodewords = 26;
constexpr int DataBits = DataCodewords * 8;

using Grid = std::array<bool, Cells>;

// Arithmetic in GF(256) by logarithms: exp[i] is 2 to the power i reduced by 0x11D, and log is its
// inverse. For example exp[7] is 0x80, and doubling it gives 0x100 ^ 0x11D = 0x1D for exp[8].
struct Field
{
    std::array<quint8, 512> exp{};
    std::array<int, 256> log{};
    Field()
    {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = quint8(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        // The table repeats with period 255, so a sum of two logs, at most 254 + 254 = 508, can
        // index it without a modulo.
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
    }
    quint8 mul(quint8 a, quint8 b) const
    {
        // Zero has no logarithm; log[0] merely holds the default 0 and must not be used.
        if (a == 0 || b == 0)
            return 0;
        return exp[log[a] + log[b]];
    }
};

const Field &field()
{
    static const Field f;
    return f;
}

// Coefficients of prod (x - a^i), i = 0..25, highest power first without the leading 1.
const std::array<quint8, EccCodewords> &generator()
{
    static const std::array<quint8, EccCodewords> g = [] {
        const Field &f = field();
        std::array<quint8, EccCodewords + 1> poly{};
        poly[0] = 1; // poly[k] is the coefficient of x^(degree - k)
        int degree = 0;
        for (int i = 0; i < EccCodewords; ++i) {
            const quint8 root = f.exp[i];
            std::array<quint8, EccCodewords + 1> next{};
            // Multiplies poly by (x - root); subtraction is XOR here. Starting from 1, roots 1 and
            // 2 give {1, 1} and then {1, 3, 2}, that is x^2 + 3x + 2.
            for (int k = 0; k <= degree; ++k) {
                next[k] ^= poly[k];
                next[k + 1] ^= f.mul(poly[k], root);
            }
            poly = next;
            ++degree;
        }
        std::array<quint8, EccCodewords> out{};
        for (int k = 0; k < EccCodewords; ++k)
            out[k] = poly[k + 1];
        return out;
    }();
    return g;
}

// Long division by the generator done as a shift register: each data byte is combined with the
// leading remainder byte, the rest moves up one place, and the generator's multiples are mixed in.
// What remains after the last byte is the check codewords, highest power first.
std::array<quint8, EccCodewords> eccFor(const std::array<quint8, DataCodewords> &data)
{
    const Field &f = field();
    const auto &g = generator();
    std::array<quint8, EccCodewords> rem{};
    for (quint8 byte : data) {
        const quint8 factor = byte ^ rem[0];
        for (int k = 0; k + 1 < EccCodewords; ++k)
            rem[k] = rem[k + 1] ^ f.mul(g[k], factor);
        rem[EccCodewords - 1] = f.mul(g[EccCodewords - 1], factor);
    }
    return rem;
}

class BitWriter
{
public:
    // Appends the low count bits of value, most significant first.
    void put(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
    }
    std::vector<bool> bits;
};

// The fixed part of the symbol. function marks the cells that data must skip and masks must not
// flip, whether they are dark or light.
struct Base
{
    Grid dark{};
    Grid function{};

    void set(int row, int column, bool isDark)
    {
        dark[row * Side + column] = isDark;
        function[row * Side + column] = true;
    }
};

void finder(Base &b, int top, int left)
{
    // The 7x7 pattern plus its one-module light separator, clipped to the symbol.
    for (int dr = -1; dr <= 7; ++dr) {
        for (int dc = -1; dc <= 7; ++dc) {
            const int r = top + dr, c = left + dc;
            if (r < 0 || r >= Side || c < 0 || c >= Side)
                continue;
            // Distance from the centre in square rings: 0 and 1 are the dark core, 2 is light, 3
            // is the dark frame and 4 is the separator.
            const int ring = std::max(std::abs(dr - 3), std::abs(dc - 3));
            b.set(r, c, ring != 2 && ring != 4);
        }
    }
}

const Base &baseMatrix()
{
    static const Base base = [] {
        Base b;
        finder(b, 0, 0);
        finder(b, 0, Side - 7);
        finder(b, Side - 7, 0);
        for (int i = 8; i <= Side - 9; ++i) {
            b.set(6, i, i % 2 == 0);
            b.set(i, 6, i % 2 == 0);
        }
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc)
                b.set(22 + dr, 22 + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
        // Reserves the format cells as light for now; writeFormat() fills them for each mask. The
        // checks spare the timing cells at (8, 6) and (6, 8), which are already set.
        for (int i = 0; i <= 8; ++i) {
            if (!b.function[8 * Side + i])
                b.set(8, i, false);
            if (!b.function[i * Side + 8])
                b.set(i, 8, false);
        }
        for (int i = Side - 8; i < Side; ++i) {
            b.set(8, i, false);
            b.set(i, 8, false);
        }
        // This module is always dark. It has to follow the loop above, which has just set the same
        // cell, (21, 8), to light.
        b.set(Side - 8, 8, true);
        return b;
    }();
    return base;
}

bool maskCondition(int mask, int r, int c)
{
    switch (mask) {
    case 0: return (r + c) % 2 == 0;
    case 1: return r % 2 == 0;
    case 2: return c % 3 == 0;
    case 3: return (r + c) % 3 == 0;
    case 4: return (r / 2 + c / 3) % 2 == 0;
    case 5: return (r * c) % 2 + (r * c) % 3 == 0;
    case 6: return ((r * c) % 2 + (r * c) % 3) % 2 == 0;
    default: return ((r + c) % 2 + (r * c) % 3) % 2 == 0;
    }
}

// Puts the 5 data bits above a 10-bit remainder from division by 0x537, then applies the fixed
// XOR. Mask 1 leaves remainder 0x137, so 0x400 | 0x137 = 0x537, and XOR 0x5412 gives 0x5125.
int formatBits(int mask)
{
    const int data = (0b00 << 3) | mask; // level M
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

// Where format bit i sits in each of its two copies, as (row, column).
struct Cell { int row; int column; };

Cell formatCellA(int i)
{
    if (i < 6) return {i, 8};
    if (i == 6) return {7, 8};
    if (i == 7) return {8, 8};
    if (i == 8) return {8, 7};
    // Bits 9 to 14 take columns 5 to 0, and the cases above step over row 6 and column 6, where
    // the timing patterns run.
    return {8, 14 - i};
}

Cell formatCellB(int i)
{
    if (i < 8) return {8, Side - 1 - i};
    return {Side - 15 + i, 8};
}

void writeFormat(Grid &g, int mask)
{
    const int bits = formatBits(mask);
    for (int i = 0; i < 15; ++i) {
        const bool on = (bits >> i) & 1;
        const Cell a = formatCellA(i), b = formatCellB(i);
        g[a.row * Side + a.column] = on;
        g[b.row * Side + b.column] = on;
    }
}

// Penalty for a finished grid, lower being better: a run of n >= 5 equal modules costs n - 2, each
// 2x2 block of one colour costs 3, and blocks may overlap.
int score(const Grid &g)
{
    int total = 0;
    auto runs = [&](bool byRow) {
        for (int i = 0; i < Side; ++i) {
            int run = 0;
            bool colour = false;
            for (int j = 0; j < Side; ++j) {
                const bool d = byRow ? g[i * Side + j] : g[j * Side + i];
                if (j > 0 && d == colour) {
                    ++run;
                } else {
                    if (run >= 5)
                        total += run - 2;
                    colour = d;
                    run = 1;
                }
            }
            // A run that reaches the edge has no colour change to close it, so it is counted here.
            if (run >= 5)
                total += run - 2;
        }
    };
    runs(true);
    runs(false);
    for (int r = 0; r + 1 < Side; ++r) {
        for (int c = 0; c + 1 < Side; ++c) {
            const bool d = g[r * Side + c];
            if (g[r * Side + c + 1] == d && g[(r + 1) * Side + c] == d && g[(r + 1) * Side + c + 1] == d)
                total += 3;
        }
    }
    int darkCount = 0;
    for (bool d : g)
        darkCount += d;
    // Grows as the dark share leaves one half, in steps of 5 percent: 600 dark modules give 12000
    // / 841 = 14, and 10 * (14 - 10) = 40.
    total += 10 * std::abs(20 * darkCount / Cells - 10);
    return total;
}

} // namespace

// A payload over the limit yields a default-constructed QrCode. The limit must not exceed 42
// bytes: 4 mode bits, 8 length bits, 336 payload bits and the 4-bit terminator fill exactly 352.
QrCode qrEncode(const QByteArray &payload)
{
    if (payload.size() > QrPayloadLimit)
        return {};

    BitWriter w;
    w.put(0b0100, 4);
    w.put(quint32(payload.size()), 8);
    for (char ch : payload)
        w.put(quint8(ch), 8);
    w.put(0, std::min(4, DataBits - int(w.bits.size())));
    while (w.bits.size() % 8)
        w.bits.push_back(false);

    std::array<quint8, DataCodewords> data{};
    int n = 0;
    for (size_t i = 0; i < w.bits.size(); i += 8) {
        quint8 byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = quint8((byte << 1) | w.bits[i + k]);
        data[n++] = byte;
    }
    // Fills the unused codewords alternately. A two-byte payload takes 4 + 8 + 16 + 4 = 32 bits,
    // or 4 codewords, leaving 40 to pad.
    for (bool ec = true; n < DataCodewords; ec = !ec)
        data[n++] = ec ? 0xEC : 0x11;

    const auto ecc = eccFor(data);
    std::array<quint8, DataCodewords + EccCodewords> all{};
    std::copy(data.begin(), data.end(), all.begin());
    std::copy(ecc.begin(), ecc.end(), all.begin() + DataCodewords);

    const Base &base = baseMatrix();
    Grid best{};
    int bestScore = -1;
    for (int mask = 0; mask < 8; ++mask) {
        Grid g = base.dark;
        int bit = 0;
        const int totalBits = int(all.size()) * 8;
        // Walks column pairs from the right edge, alternately up and down, taking the right cell
        // of each pair first. Column 6 is the vertical timing pattern, so the pairs shift by one
        // there: 8-7 is followed by 5-4.
        for (int right = Side - 1; right >= 1; right -= 2) {
            if (right == 6)
                right = 5;
            const bool upward = ((right + 1) & 2) == 0;
            for (int v = 0; v < Side; ++v) {
                const int r = upward ? Side - 1 - v : v;
                for (int j = 0; j < 2; ++j) {
                    const int c = right - j;
                    if (base.function[r * Side + c])
                        continue;
                    // There are 567 free cells for 70 * 8 = 560 bits, so 7 cells carry no data but
                    // are masked like the others.
                    bool value = false; // the remainder modules after the last codeword
                    if (bit < totalBits) {
                        value = (all[bit / 8] >> (7 - bit % 8)) & 1;
                        ++bit;
                    }
                    // Comparing two bools for inequality is XOR: the module flips where the mask
                    // condition holds.
                    g[r * Side + c] = value != maskCondition(mask, r, c);
                }
            }
        }
        // Comes before scoring because the format bits differ between masks and count in the
        // penalty.
        writeFormat(g, mask);
        const int s = score(g);
        // The strict comparison gives a tie to the lower mask number.
        if (bestScore < 0 || s < bestScore) {
            bestScore = s;
            best = g;
        }
    }

    QrCode code;
    code.size = Side;
    code.modules = QBitArray(Cells);
    for (int i = 0; i < Cells; ++i)
        code.modules.setBit(i, best[i]);
    return code;
}

// Reads only the first format copy and needs an exact match with one of the eight words
// formatBits() can give; a single wrong module there, or another symbol size, returns -1.
int qrMaskOf(const QrCode &code)
{
    if (code.size != Side)
        return -1;
    int bits = 0;
    for (int i = 0; i < 15; ++i) {
        const Cell a = formatCellA(i);
        if (code.dark(a.row, a.column))
            bits |= 1 << i;
    }
    for (int mask = 0; mask < 8; ++mask)
        if (formatBits(mask) == bits)
            return mask;
    return -1;
}
