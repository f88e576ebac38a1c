// Small enough.
struct TFine {
    int A;
};
