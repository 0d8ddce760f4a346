// Process entry: everything happens in app_main.
int main(int, char**) { return 0; }
