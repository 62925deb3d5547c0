// index_writer: a second program for the index tests (placeholder).
int main()
{
    return 0;
}
