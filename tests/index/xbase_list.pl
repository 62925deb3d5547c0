# xbase_list.pl: lists one tag of a CDX file with the independent reader of
# Debian's libdbd-xbase-perl (XBase::Index), in the order it walks it:
# "record<TAB>key" per line. Usage: perl xbase_list.pl FILE.CDX TAG TYPE,
# TYPE C for character keys, N for numeric and date keys (a date key then
# shows as its day number).
use strict;
use warnings;
use XBase::Index;

my ($file, $tag, $type) = @ARGV;
my $index = XBase::Index->new($file, tag => $tag, type => $type)
    or die XBase::Index->errstr;
$index->prepare_select;
binmode STDOUT;
while (my ($key, $recno) = $index->fetch) {
    print "$recno\t$key\n";
}
