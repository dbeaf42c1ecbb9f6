// A program that does nothing: the floor of any process's start-up and size,
// built as the shipped programs are.
int main()
{
    return 0;
}
