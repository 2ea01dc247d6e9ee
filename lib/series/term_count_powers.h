// Correctly rounded powers for the table form of the term counts' powers.
// Each entry is v^a rounded to the nearest double, computed once as
// exp(a ln v) in 50-digit decimal arithmetic from the exact double values of
// v and a; tests/fast_functions_test.cpp checks every entry against the C
// library's pow.
#ifndef QUENLITE_TERM_COUNT_POWERS_H
#define QUENLITE_TERM_COUNT_POWERS_H

namespace quenlite {

// Holds one exponent's powers in three factors, so that power() in term_counts.cpp forms v^a from
// three lookups, two products and a short polynomial in place of a call to pow. The order of the
// entries is fixed by that indexing: the float's exponent plus 128 gives q + 8 in its high four
// bits and r in its low four, and the top six fraction bits give j. For v = 10 = 2^3 * 1.25 the
// biased value is 131, so the factors are of_sixteens[8] = 1, of_two[3] and of_centre[16], whose
// centre is 1.2578125. A table must be paired with the binomial series of the same a.
struct PowerTableData {
    double of_sixteens[16];  // (2^(16 q))^a for q = -8 ... 7
    double of_two[16];       // (2^r)^a for r = 0 ... 15
    double of_centre[64];    // c^a for the centres c = 1 + (2j + 1)/128
};

// a = 0.3333 (the double nearest).
inline constexpr PowerTableData kPowers0_3333 = {{
    0x1.437ebe252b103p-43, 0x1.976d78f5ae025p-38, 0x1.0091865b66308p-32,
    0x1.4322f2fd3b284p-27, 0x1.96f9dcd24b363p-22, 0x1.0048b8d973333p-16,
    0x1.42c741e15048dp-11, 0x1.9686617cfb257p-6, 0x1.0000000000000p+0,
    0x1.426baaca065b4p+5, 0x1.961306ec6ecfcp+10, 0x1.ff6eb7925fe53p+15,
    0x1.42102daffb61ap+21, 0x1.959fcd1759d8fp+26, 0x1.fedd985e50211p+31,
    0x1.41b4ca8bcf769p+37,
}, {
    0x1.0000000000000p+0, 0x1.428847364069fp+0, 0x1.965b1bb0377e1p+0,
    0x1.fff6ea43bd8ebp+0, 0x1.42828e1fd1250p+1, 0x1.9653e5d614129p+1,
    0x1.ffedd4b0bfa80p+1, 0x1.427cd52360f72p+2, 0x1.964cb01cb158dp+2,
    0x1.ffe4bf4705905p+2, 0x1.42771c40ef6a4p+3, 0x1.96457a840ebc1p+3,
    0x1.ffdbaa068e8c5p+3, 0x1.427163787c085p+4, 0x1.963e450c2ba79p+4,
    0x1.ffd294ef59e09p+4,
}, {
    0x1.00aa35044ad28p+0, 0x1.01fc001276ce3p+0, 0x1.034a5f597bc10p+0,
    0x1.049568b0d66f9p+0, 0x1.05dd31142dc6dp+0, 0x1.0721ccaf0912dp+0,
    0x1.08634ee7bdd2fp+0, 0x1.09a1ca69a533ep+0, 0x1.0add512ea7ba9p+0,
    0x1.0c15f4882c577p+0, 0x1.0d4bc52776e64p+0, 0x1.0e7ed325810eep+0,
    0x1.0faf2e0a5781dp+0, 0x1.10dce4d404b0dp+0, 0x1.120805fd11592p+0,
    0x1.13309f82a2822p+0, 0x1.1456beea3bef3p+0, 0x1.157a71472d6f3p+0,
    0x1.169bc33fb0f0cp+0, 0x1.17bac111bec4fp+0, 0x1.18d776979d0f6p+0,
    0x1.19f1ef4c2efc4p+0, 0x1.1b0a364f07f99p+0, 0x1.1c20566846deep+0,
    0x1.1d345a0c3ca05p+0, 0x1.1e464b5ee1e6bp+0, 0x1.1f5634371ea51p+0,
    0x1.20641e21e68b3p+0, 0x1.217012652cfdep+0, 0x1.227a1a02b30e0p+0,
    0x1.23823dbab1b9ep+0, 0x1.2488860e629b2p+0, 0x1.258cfb4268fdbp+0,
    0x1.268fa5611d38ap+0, 0x1.27908c3cbc026p+0, 0x1.288fb7717b5b7p+0,
    0x1.298d2e67868f9p+0, 0x1.2a88f854e2b39p+0, 0x1.2b831c3f3ceeap+0,
    0x1.2c7ba0fda3c97p+0, 0x1.2d728d3a2ca65p+0, 0x1.2e67e77386771p+0,
    0x1.2f5bb5fe7ab02p+0, 0x1.304dff075d6acp+0, 0x1.313ec8936d988p+0,
    0x1.322e1882261c7p+0, 0x1.331bf48e8091bp+0, 0x1.340862502a79dp+0,
    0x1.34f3673cad852p+0, 0x1.35dd08a88b994p+0, 0x1.36c54bc84f32ap+0,
    0x1.37ac35b190b4ap+0, 0x1.3891cb5bf131fp+0, 0x1.397611a20b30cp+0,
    0x1.3a590d4259e5ap+0, 0x1.3b3ac2e01759bp+0, 0x1.3c1b370411ea2p+0,
    0x1.3cfa6e1d79885p+0, 0x1.3dd86c82a51dfp+0, 0x1.3eb53671d0705p+0,
    0x1.3f90d011d2dcbp+0, 0x1.406b3d72cf3eap+0, 0x1.4144828edd512p+0,
    0x1.421ca34aacd40p+0,
}};

// a = 1/3 (the double nearest).
inline constexpr PowerTableData kPowersThird = {{
    0x1.428a2f98d7294p-43, 0x1.965fea53d6e47p-38, 0x1.0000000000006p-32,
    0x1.428a2f98d7291p-27, 0x1.965fea53d6e42p-22, 0x1.0000000000003p-16,
    0x1.428a2f98d728dp-11, 0x1.965fea53d6e3ep-6, 0x1.0000000000000p+0,
    0x1.428a2f98d728ap+5, 0x1.965fea53d6e3ap+10, 0x1.ffffffffffffap+15,
    0x1.428a2f98d7286p+21, 0x1.965fea53d6e35p+26, 0x1.ffffffffffff5p+31,
    0x1.428a2f98d7283p+37,
}, {
    0x1.0000000000000p+0, 0x1.428a2f98d728bp+0, 0x1.965fea53d6e3cp+0,
    0x1.0000000000000p+1, 0x1.428a2f98d728bp+1, 0x1.965fea53d6e3cp+1,
    0x1.fffffffffffffp+1, 0x1.428a2f98d728ap+2, 0x1.965fea53d6e3cp+2,
    0x1.fffffffffffffp+2, 0x1.428a2f98d728ap+3, 0x1.965fea53d6e3cp+3,
    0x1.fffffffffffffp+3, 0x1.428a2f98d728ap+4, 0x1.965fea53d6e3bp+4,
    0x1.ffffffffffffep+4,
}, {
    0x1.00aa396152144p+0, 0x1.01fc0d20e677fp+0, 0x1.034a750df17adp+0,
    0x1.049587001c4b2p+0, 0x1.05dd57f33930cp+0, 0x1.0721fc12f9cbfp+0,
    0x1.086386c5dcf0ep+0, 0x1.09a20ab76428fp+0, 0x1.0add99e19f64dp+0,
    0x1.0c1645961c169p+0, 0x1.0d4c1e8643b88p+0, 0x1.0e7f34cb34b42p+0,
    0x1.0faf97ed1fa58p+0, 0x1.10dd56ea3219bp+0, 0x1.1208803d171f4p+0,
    0x1.133121e3154adp+0, 0x1.14574961d12e0p+0, 0x1.157b03ccbaad6p+0,
    0x1.169c5dca2b191p+0, 0x1.17bb639839755p+0, 0x1.18d8211149ef1p+0,
    0x1.19f2a1b05d172p+0, 0x1.1b0af09523200p+0, 0x1.1c211887d70a0p+0,
    0x1.1d3523fce55adp+0, 0x1.1e471d1861b9cp+0, 0x1.1f570db14e896p+0,
    0x1.2064ff54b95e0p+0, 0x1.2170fb48aef9cp+0, 0x1.227b0a8f09477p+0,
    0x1.238335e8199f6p+0, 0x1.248985d53178cp+0, 0x1.258e029b0b840p+0,
    0x1.2690b4441706ep+0, 0x1.2791a2a2a733bp+0, 0x1.2890d55308176p+0,
    0x1.298e53bd7a9d4p+0, 0x1.2a8a2518190fdp+0, 0x1.2b845068a5651p+0,
    0x1.2c7cdc86428fap+0, 0x1.2d73d01b19fa6p+0, 0x1.2e6931a5ee400p+0,
    0x1.2f5d077b9c210p+0, 0x1.304f57c88aa80p+0, 0x1.314028920b5fdp+0,
    0x1.322f7fb7ab6e9p+0, 0x1.331d62f4765e5p+0, 0x1.3409d7e02b4dfp+0,
    0x1.34f4e3f0653b1p+0, 0x1.35de8c79b70a7p+0, 0x1.36c6d6b0bbec0p+0,
    0x1.37adc7ab1cac0p+0, 0x1.389364608a7dep+0, 0x1.3977b1abafc18p+0,
    0x1.3a5ab44b17406p+0, 0x1.3b3c70e20a54fp+0, 0x1.3c1cebf9666bep+0,
    0x1.3cfc2a006a45dp+0, 0x1.3dda2f4d7b5cap+0, 0x1.3eb7001ee3c8ap+0,
    0x1.3f92a09b88fdep+0, 0x1.406d14d39bb44p+0, 0x1.414660c14149bp+0,
    0x1.421e884936e8cp+0,
}};

}  // namespace quenlite

#endif
