// A class of six lines, a forward declaration and a struct of three.
class TForward;
class TWide : public TBase, public TOther {
    int A;
    int B;
    int C;
    int D; // [a bracket; and a semicolon]
};
struct TSmall {
    int A;
};
