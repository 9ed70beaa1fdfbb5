// Returns 0 at once, so running it costs just loading and exit.
int main() {}
