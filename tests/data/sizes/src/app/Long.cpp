// A file of twelve lines.
int Line2 = 2;
int Line3 = 3;
int Line4 = 4;
int Line5 = 5;
int Line6 = 6;
int Line7 = 7;
int Line8 = 8;
int Line9 = 9;
int Line10 = 10;
int Line11 = 11;
int Line12 = 12;
