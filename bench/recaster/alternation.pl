#!/usr/bin/perl
# Prints the perl substitution that does what the converter does with a
# FROM,TO table given as CSV (header row first): one alternation of the FROM
# texts in record order, so that at each position the leftmost match is the
# first FROM in order that occurs there, and the replacement is never scanned
# again. Trailing blanks of both texts are dropped, as the converter drops
# them; for a FROM listed twice the first TO counts (the second can never win).
#
# usage: perl -pi -e "$(perl alternation.pl table.csv)" FILES...
use strict;
use warnings;

my $csv = do { local $/; open(my $f, '<', $ARGV[0]) or die "$ARGV[0]: $!\n"; <$f> };
my (@rows, @row, $field, $quoted);
$field = '';
my $i = 0;
while ($i < length $csv) {
    my $c = substr($csv, $i++, 1);
    if ($quoted) {
        if ($c eq '"') {
            if (substr($csv, $i, 1) eq '"') { $field .= '"'; $i++ } else { $quoted = 0 }
        } else { $field .= $c }
    } elsif ($c eq '"') { $quoted = 1 }
    elsif ($c eq ',') { push @row, $field; $field = '' }
    elsif ($c eq "\n") { push @row, $field; push @rows, [@row]; @row = (); $field = '' }
    elsif ($c eq "\r") { }
    else { $field .= $c }
}
push @row, $field, push @rows, [@row] if length $field or @row;
shift @rows;    # header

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
sub lit { my $s = shift; $s =~ s/([^A-Za-z0-9_])/sprintf("\\x%02x", ord $1)/ge; "\"$s\"" }
my $hash = join(',', map { lit($_) . '=>' . lit($to{$_}) } @alt);
my $re = join('|', map { quotemeta } @alt);
print "BEGIN { our %h = ($hash) } s/($re)/\$h{\$1}/g;";
