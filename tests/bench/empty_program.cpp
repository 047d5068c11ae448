// Does nothing: the baseline of resident memory for a program linked with the wallet's libraries.
int main() { return 0; }
