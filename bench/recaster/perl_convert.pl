#!/usr/bin/perl
# The perl side of the converter's benchmark: converts every *.c file (any
# case of the extension) of each directory under SRC into the same directory
# under OUT, as recaster_convert_tree does, with the strongest simple use of
# perl: each file read whole and one substitution of one alternation of the
# FROM texts in record order, s/(F1|F2|...)/$to{$1}/g. At each position the
# leftmost match is the first FROM in order that occurs there, and the
# replacement is never scanned again: the converter's rule.
#
# The table is the CSV the data file was made from (header row first).
# Trailing blanks of both texts are dropped, as the converter drops them; for
# a FROM listed twice the first TO counts (the second can never win).
#
# With MAX_FILES, only the first MAX_FILES files (directories and names in
# sorted order) are converted: perl's alternation is fast only while the trie
# it builds of the texts stays small (up to a few thousand FROM texts of
# typical length); beyond that it tries them one by one.
#
# Prints the files, bytes and seconds of the conversion (after the table is
# read and the pattern compiled) and the seconds taken by these.
#
# usage: perl perl_convert.pl TABLE.csv SRC OUT [MAX_FILES]
use strict;
use warnings;
use Time::HiRes qw(time);

@ARGV == 3 || @ARGV == 4 or die "usage: $0 TABLE.csv SRC OUT [MAX_FILES]\n";
my ($table, $src, $out, $max_files) = @ARGV;
my $start = time;

sub slurp {
    my ($path) = @_;
    open(my $f, '<:raw', $path) or die "$path: $!\n";
    local $/;
    my $data = <$f>;
    return defined $data ? $data : '';
}

# Fields are quoted ("" inside stands for ") or bare; rows end in LF or CR LF.
my $csv = slurp($table);
my (@rows, @row);
while ($csv =~ /\G(?:"((?:[^"]|"")*)"|([^",\r\n]*))(,|\r?\n|\z)/gc) {
    my ($quoted, $bare, $end) = ($1, $2, $3);
    push @row, defined $quoted ? $quoted =~ s/""/"/gr : $bare;
    next if $end eq ',';
    push @rows, [@row];
    @row = ();
    last if $end eq '';
}
die "$table: not CSV at byte " . (pos($csv) // 0) . "\n" if defined pos($csv) && pos($csv) < length $csv;
pop @rows if @rows && @{$rows[-1]} == 1 && $rows[-1][0] eq '';    # after the last line end
shift @rows;                                                      # header

my (%to, @alt);
for my $r (@rows) {
    my ($from, $to) = @$r;
    $to = '' unless defined $to;
    s/ +$// for $from, $to;
    die "blank FROM\n" if $from eq '';
    next if exists $to{$from};
    $to{$from} = $to;
    push @alt, $from;
}
my $re = join('|', map { quotemeta } @alt);
$re = qr/($re)/;
my $ready = time;

opendir(my $top, $src) or die "$src: $!\n";
my @dirs = sort grep { !/^\./ && -d "$src/$_" } readdir $top;
closedir $top;
my ($files, $bytes) = (0, 0);
DIR: for my $dir (@dirs) {
    mkdir "$out/$dir";
    opendir(my $d, "$src/$dir") or die "$src/$dir: $!\n";
    my @names = sort grep { /\.c$/i && -f "$src/$dir/$_" } readdir $d;
    closedir $d;
    for my $name (@names) {
        last DIR if defined $max_files && $files >= $max_files;
        my $text = slurp("$src/$dir/$name");
        $files++;
        $bytes += length $text;
        $text =~ s/$re/$to{$1}/g;
        open(my $f, '>:raw', "$out/$dir/$name") or die "$out/$dir/$name: $!\n";
        print $f $text;
        close $f or die "$out/$dir/$name: $!\n";
    }
}
my $end = time;
printf "table: %d texts, read and compiled in %.3f s\n", scalar @alt, $ready - $start;
printf "%d files, %d bytes, %.3f s, %.1f MB/s\n", $files, $bytes, $end - $ready,
    $bytes / 1048576 / ($end - $ready || 1e-9);
