// The generated S-box circuits against the S-box tables, for all 64 inputs at once: bit v of
// a 64-bit word is the value for the input group v.
#include "core/crypto/des_sbox_circuits.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/crypto/des_tables.h"

namespace zentrel {
namespace {

using truth = std::uint64_t;

// Input bit i (1 = first, the most significant bit of the group) for every group.
truth input_bit(unsigned i) {
    truth t = 0;
    for (unsigned v = 0; v < 64; ++v) t |= truth{(v >> (6 - i)) & 1} << v;
    return t;
}

// Output bit k (1 = most significant) of S-box box (0..7) for every group.
truth table_output(unsigned box, unsigned k) {
    truth t = 0;
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned row = ((v >> 4) & 2) | (v & 1);
        const unsigned column = (v >> 1) & 15;
        t |= truth{(des_tables::s_boxes[box][row][column] >> (4 - k)) & 1u} << v;
    }
    return t;
}

using circuit = void (*)(truth, truth, truth, truth, truth, truth, truth&, truth&, truth&, truth&);

const circuit circuits[8] = {des_sbox1<truth>, des_sbox2<truth>, des_sbox3<truth>, des_sbox4<truth>,
                             des_sbox5<truth>, des_sbox6<truth>, des_sbox7<truth>, des_sbox8<truth>};

TEST(des_sbox_circuits, every_circuit_equals_its_table_for_all_64_inputs) {
    // The cipher XORs the outputs straight into the other half, so the targets start with
    // values of their own: the circuit must leave each holding that value XOR the output.
    const truth held[][4] = {{0, 0, 0, 0}, {0x0123456789ABCDEF, ~truth{0}, 0x5555AAAA5555AAAA, 0}};
    for (unsigned box = 0; box < 8; ++box) {
        for (const auto& start : held) {
            truth y[4] = {start[0], start[1], start[2], start[3]};
            circuits[box](input_bit(1), input_bit(2), input_bit(3), input_bit(4), input_bit(5), input_bit(6), y[0],
                          y[1], y[2], y[3]);
            for (unsigned k = 1; k <= 4; ++k) {
                EXPECT_EQ(y[k - 1] ^ start[k - 1], table_output(box, k)) << "S" << box + 1 << " output bit " << k;
            }
        }
    }
}

}  // namespace
}  // namespace zentrel
